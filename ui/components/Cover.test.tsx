import { act, cleanup, render, screen } from '@testing-library/react';
import { I18nProvider } from '@lingui/react';
import { afterEach, beforeAll, describe, expect, it } from 'vitest';
import { i18n, loadLanguage } from '../lib/i18n';
import { setChannel } from '../shell/core';
import { fakeBackend } from '../test/fakeChannel';
import Cover from './Cover';

beforeAll(() => loadLanguage('en'));
afterEach(() => {
  cleanup();
  setChannel(null);
});

/** A cover command whose answers the test gives by hand, per path. */
function manualCovers() {
  const pending = new Map<string, (cover: string | null) => void>();
  fakeBackend({ 'plugin:cover|get_cover': (args) => new Promise((resolve) => pending.set(args.path as string, resolve)) });
  return {
    async answer(path: string, cover: string | null) {
      await act(async () => {
        await new Promise((r) => setTimeout(r, 0));
        pending.get(path)!(cover);
        await new Promise((r) => setTimeout(r, 0));
      });
    },
    asked: () => [...pending.keys()],
  };
}

const renderCover = (path: string, noHorizontalBorder?: boolean) =>
  render(
    <I18nProvider i18n={i18n}>
      <Cover track={{ path }} iconSize={16} noHorizontalBorder={noHorizontalBorder} />
    </I18nProvider>,
  );

const image = () => screen.getByAltText<HTMLImageElement>('Album cover', { exact: true });
const frame = () => image().parentElement!;

describe('Cover', () => {
  it.each([
    [false, 'border'],
    [true, 'sideBorders'],
  ])('without a picture (noHorizontalBorder %s) shows the placeholder framed by %s', async (noHorizontalBorder, border) => {
    const covers = manualCovers();
    renderCover('/m/a.mp3', noHorizontalBorder);
    await covers.answer('/m/a.mp3', null);
    expect(frame().classList.contains(border)).toBe(true);
    expect(image().getAttribute('aria-hidden')).toBe('true');
    expect(image().classList.contains('shown')).toBe(false);
  });

  it('shows a found picture unframed, and keeps it until the next path has its answer', async () => {
    const covers = manualCovers();
    const view = renderCover('/m/a.mp3');
    await covers.answer('/m/a.mp3', 'data:image/png;base64,AA');
    expect(image().src).toBe('data:image/png;base64,AA');
    expect(image().classList.contains('shown')).toBe(true);
    expect(frame().classList.contains('border')).toBe(false);

    view.rerender(
      <I18nProvider i18n={i18n}>
        <Cover track={{ path: '/m/b.mp3' }} iconSize={16} />
      </I18nProvider>,
    );
    expect(image().src).toBe('data:image/png;base64,AA');
    await covers.answer('/m/b.mp3', null);
    expect(image().getAttribute('src')).toBeNull();
  });

  it('drops a late answer for a path that is no longer shown', async () => {
    const covers = manualCovers();
    const view = renderCover('/m/a.mp3');
    view.rerender(
      <I18nProvider i18n={i18n}>
        <Cover track={{ path: '/m/b.mp3' }} iconSize={16} />
      </I18nProvider>,
    );
    await covers.answer('/m/b.mp3', 'data:b');
    await covers.answer('/m/a.mp3', 'data:a');
    expect(image().getAttribute('src')).toBe('data:b');
    expect(covers.asked()).toEqual(['/m/a.mp3', '/m/b.mp3']);
  });
});
