import { I18nProvider } from '@lingui/react';
import { act, cleanup, render as renderBare, screen } from '@testing-library/react';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ReactElement } from 'react';
import ToastHost from './ToastHost';
import { i18n, loadLanguage } from '../lib/i18n';
import { toastManager } from '../lib/toast';

beforeAll(async () => {
  await loadLanguage('en');
});
afterAll(async () => {
  await loadLanguage('en');
});

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const render = (ui: ReactElement) => renderBare(<I18nProvider i18n={i18n}>{ui}</I18nProvider>);

const toasts = () => [...document.querySelectorAll('[data-toast-type]')];
const active = () => toasts().filter((t) => !t.hasAttribute('data-limited'));
const texts = () => active().map((t) => t.textContent);

function add(title: string, extra: { type?: string; timeout?: number } = {}) {
  act(() => {
    toastManager.add({ title, type: 'success', ...extra });
  });
}

describe('ToastHost', () => {
  it.each([
    ['en', 'Notifications'],
    ['fr', 'Notifications'],
    ['ja', '通知'],
    ['ru', 'Уведомления'],
  ])('names the toast area in the page language (%s)', async (code, label) => {
    vi.useRealTimers();
    await loadLanguage(code);
    render(<ToastHost />);
    expect(screen.getByRole('region', { name: label })).toBeTruthy();
  });

  it('shows the newest toast on top', () => {
    render(<ToastHost />);
    add('first');
    add('second');
    expect(texts()).toEqual(['second', 'first']);
  });

  it('closes a toast after 4,000 ms by default and after its own timeout otherwise', async () => {
    render(<ToastHost />);
    add('default');
    add('longer', { timeout: 5000 });
    await act(async () => {
      await vi.advanceTimersByTimeAsync(4100);
    });
    expect(texts()).toEqual(['longer']);
    await act(async () => {
      await vi.advanceTimersByTimeAsync(1000);
    });
    expect(texts()).toEqual([]);
  });

  it('keeps ten toasts active when an eleventh arrives', () => {
    render(<ToastHost />);
    for (let i = 1; i <= 11; i++) add(`toast ${i}`);
    expect(active()).toHaveLength(10);
    expect(texts()).not.toContain('toast 1');
    expect(texts()[0]).toBe('toast 11');
  });

  it('draws a type it does not know with the info colour', () => {
    render(<ToastHost />);
    add('odd', { type: 'purple' });
    add('bad', { type: 'danger' });
    expect(toasts().map((t) => t.getAttribute('data-toast-type'))).toEqual(['danger', 'info']);
  });
});
