import { I18nProvider } from '@lingui/react';
import { RouterProvider, createMemoryHistory, createRootRoute, createRoute, createRouter } from '@tanstack/react-router';
import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import type { ReactNode } from 'react';
import { afterEach, beforeAll, describe, expect, it, onTestFinished, vi } from 'vitest';
import { i18n, loadLanguage } from '../../lib/i18n';
import { setChannel } from '../../shell/core';
import { watchMenuKeys } from '../../shell/menu';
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

  it.each([
    { name: 'Shift+F10', key: { key: 'F10', shiftKey: true } },
    { name: 'the Menu key', key: { key: 'ContextMenu' } },
  ])('opens the menu of the focused entry at it for $name, brought into view below the header', async ({ key }) => {
    const backend = fakeBackend({ 'plugin:menu|new': () => 1, 'plugin:menu|popup': () => null });
    // as the page's window listeners do
    onTestFinished(watchMenuKeys(window));
    await renderAt(
      <SideNav title="T">{[link('p1', 'Mix', { onRename: vi.fn() }), link('p2', 'Next', { onRename: vi.fn() })]}</SideNav>,
    );
    const mix = screen.getByRole('link', { name: 'Mix' });
    const column = mix.closest<HTMLElement>('[data-pellory-list]')!;
    // the column shows 100..500 of the window, scrolled 500 px; its 32 px header and the 34 px heading of
    // the entry's letter cover its top, and the entry lies under them
    Object.defineProperty(column, 'clientHeight', { value: 400 });
    column.scrollTop = 500;
    const box = (element: Element, rect: () => DOMRect) => vi.spyOn(element, 'getBoundingClientRect').mockImplementation(rect);
    box(column, () => new DOMRect(0, 100, 220, 400));
    box(column.querySelector('[data-side-nav-header]')!, () => new DOMRect(0, 100, 220, 32));
    for (const heading of column.querySelectorAll('[data-side-nav-heading]')) box(heading, () => new DOMRect(0, 132, 220, 34));
    box(mix, () => new DOMRect(0, 610 - column.scrollTop, 220, 20));

    act(() => mix.focus());
    expect(fireEvent.keyDown(mix, key)).toBe(false);
    // the web view's answer to the key, aimed at another entry, then a right press there
    const next = screen.getByRole('link', { name: 'Next' });
    fireEvent.contextMenu(next);
    fireEvent.mouseDown(next, { button: 2 });
    fireEvent.contextMenu(next);
    await waitFor(() => expect(backend.callsOf('plugin:menu|popup')).toHaveLength(2));
    expect(column.scrollTop).toBe(500 - (166 - 110));
    expect(backend.callsOf('plugin:menu|popup').map((call) => call.args.at)).toEqual([
      { x: 0, y: 166, width: 220, height: 20 },
      undefined,
    ]);
  });

  it('leaves the menu keys of the rename field to the field', async () => {
    const backend = fakeBackend({ 'plugin:menu|new': () => 1, 'plugin:menu|popup': () => null });
    await renderAt(<SideNav title="T">{[link('p1', 'Mix', { onRename: vi.fn() })]}</SideNav>);
    fireEvent.contextMenu(screen.getByRole('link', { name: 'Mix' }));
    await waitFor(() => expect(backend.callsOf('plugin:menu|popup')).toHaveLength(1));
    const call = backend.callsOf('plugin:menu|new')[0]!;
    const { dispatch } = await import('../../shell/core');
    act(() => dispatch(call.args.handler as number, JSON.stringify((call.args.items as Array<{ id: string }>)[0]!.id)));
    const input = screen.getByRole('textbox');
    expect(fireEvent.keyDown(input, { key: 'F10', shiftKey: true })).toBe(true);
    expect(fireEvent.keyDown(input, { key: 'ContextMenu' })).toBe(true);
    expect(screen.getByRole('textbox')).toBe(input);
    expect(backend.callsOf('plugin:menu|new')).toHaveLength(1);
  });
});
