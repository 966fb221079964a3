import { I18nProvider } from '@lingui/react';
import { RouterProvider, createMemoryHistory, createRootRoute, createRoute, createRouter } from '@tanstack/react-router';
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import type { ReactNode } from 'react';
import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { i18n, loadLanguage } from '../../lib/i18n';
import { setChannel } from '../../shell/core';
import { fakeBackend } from '../../test/fakeChannel';
import SideNav from './SideNav';
import SideNavLink from './SideNavLink';

beforeAll(async () => {
  await loadLanguage('en');
});

afterEach(() => {
  cleanup();
  setChannel(null);
});

async function renderAt(content: ReactNode) {
  const rootRoute = createRootRoute({ component: () => <>{content}</> });
  const itemRoute = createRoute({ getParentRoute: () => rootRoute, path: '/item/$id' });
  const router = createRouter({
    routeTree: rootRoute.addChildren([itemRoute]),
    history: createMemoryHistory({ initialEntries: ['/item/b'] }),
  });
  await act(async () => {
    render(
      <I18nProvider i18n={i18n}>
        <RouterProvider router={router as never} />
      </I18nProvider>,
    );
  });
}

const link = (id: string, label: string, extra: Partial<Parameters<typeof SideNavLink>[0]> = {}) => (
  <SideNavLink key={id} id={id} label={label} linkOptions={{ to: '/item/$id', params: { id } } as never} {...extra} />
);

describe('SideNav', () => {
  it('groups the entries by initial, marks the active one and moves the focus with the arrows', async () => {
    await renderAt(
      <SideNav title="Things" bottomContent={link('x', 'Bottom')}>
        {[link('a', 'Abba'), link('b', 'Zed'), link('c', 'ábaco'), link('d', '10cc')]}
      </SideNav>,
    );
    const headings = [...document.querySelectorAll('[data-side-nav-group]')].map((g) => g.getAttribute('data-side-nav-group'));
    expect(headings).toEqual(['A', 'Z', '#']);
    expect(screen.getByText('///')).toBeTruthy();
    expect(screen.getByRole('link', { name: 'Zed' }).getAttribute('data-status')).toBe('active');

    const entries = ['Abba', 'ábaco', 'Zed', '10cc'].map((name) => screen.getByRole('link', { name }));
    entries[0]!.focus();
    fireEvent.keyDown(entries[0]!, { key: 'ArrowUp' });
    expect(document.activeElement).toBe(entries[0]);
    fireEvent.keyDown(entries[0]!, { key: 'ArrowDown' });
    expect(document.activeElement).toBe(entries[1]);
    entries[3]!.focus();
    fireEvent.keyDown(entries[3]!, { key: 'ArrowDown' });
    expect(document.activeElement).toBe(entries[3]);
  });

  it('shows only the header without entries', async () => {
    await renderAt(<SideNav title="Artists">{[]}</SideNav>);
    expect(screen.getByRole('heading', { name: 'Artists' })).toBeTruthy();
    expect(screen.queryAllByRole('link')).toEqual([]);
    expect(screen.queryByText('///')).toBeNull();
  });
});

describe('SideNavLink', () => {
  it('opens no menu for a plain entry', async () => {
    const backend = fakeBackend();
    await renderAt(<SideNav title="T">{[link('a', 'Abba')]}</SideNav>);
    const event = fireEvent.contextMenu(screen.getByRole('link', { name: 'Abba' }));
    expect(event).toBe(true);
    expect(backend.callsOf('plugin:menu|new')).toEqual([]);
  });

  it('offers Rename first, renames on Enter, cancels on Escape and commits on blur', async () => {
    const backend = fakeBackend({ 'plugin:menu|new': () => 1, 'plugin:menu|popup': () => null });
    const onRename = vi.fn();
    const onDelete = vi.fn();
    await renderAt(
      <SideNav title="T">
        {[link('p1', 'Mix', { onRename, contextMenuItems: [{ item: 'Separator' }, { text: 'Delete', action: onDelete }] })]}
      </SideNav>,
    );
    const openRename = async () => {
      fireEvent.contextMenu(screen.getByRole('link', { name: 'Mix' }));
      await waitFor(() => expect(backend.callsOf('plugin:menu|popup').length).toBeGreaterThan(0));
      const call = backend.callsOf('plugin:menu|new').at(-1)!;
      const items = call.args.items as Array<{ kind: string; id?: string; text?: string }>;
      expect(items.map((item) => item.text ?? item.kind)).toEqual(['Rename', 'separator', 'Delete']);
      const { dispatch } = await import('../../shell/core');
      act(() => dispatch(call.args.handler as number, JSON.stringify(items[0]!.id)));
      return screen.getByRole<HTMLInputElement>('textbox');
    };

    let input = await openRename();
    expect(input.value).toBe('Mix');
    expect(document.activeElement).toBe(input);
    fireEvent.change(input, { target: { value: ' New name ' } });
    fireEvent.keyDown(input, { code: 'Enter', key: 'Enter' });
    expect(onRename).toHaveBeenCalledExactlyOnceWith('p1', ' New name ');
    expect(screen.queryByRole('textbox')).toBeNull();

    input = await openRename();
    fireEvent.change(input, { target: { value: 'typed' } });
    fireEvent.keyDown(input, { code: 'NumpadEnter', key: 'Enter' });
    expect(screen.getByRole('textbox')).toBeTruthy();
    fireEvent.keyDown(input, { code: 'Escape', key: 'Escape' });
    expect(onRename).toHaveBeenCalledTimes(1);
    expect(screen.getByRole('link', { name: 'Mix' })).toBeTruthy();

    input = await openRename();
    fireEvent.change(input, { target: { value: '' } });
    fireEvent.blur(input);
    expect(onRename).toHaveBeenLastCalledWith('p1', '');
    expect(onRename).toHaveBeenCalledTimes(2);
  });
});
