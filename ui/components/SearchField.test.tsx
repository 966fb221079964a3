import { I18nProvider } from '@lingui/react';
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { i18n, loadLanguage } from '../lib/i18n';
import { INITIAL_LIBRARY_UI_STATE, useLibraryUIStore } from '../stores/store';
import SearchField from './SearchField';

beforeAll(async () => {
  await loadLanguage('en');
});

beforeEach(() => {
  useLibraryUIStore.setState({ ...INITIAL_LIBRARY_UI_STATE });
  render(
    <I18nProvider i18n={i18n}>
      <SearchField />
      <input aria-label="other field" />
    </I18nProvider>,
  );
});

afterEach(() => cleanup());

const field = () => screen.getByRole<HTMLInputElement>('textbox', { name: 'Search library' });

describe('SearchField', () => {
  it('sets the search text as typed, untrimmed, and shows the clear button only while it is not empty', () => {
    expect(field().placeholder).toBe('search...');
    expect(screen.queryByRole('button', { name: 'Clear search' })).toBeNull();
    fireEvent.change(field(), { target: { value: 'Beyo ' } });
    expect(useLibraryUIStore.getState().search).toBe('Beyo ');
    fireEvent.click(screen.getByRole('button', { name: 'Clear search' }));
    expect(useLibraryUIStore.getState().search).toBe('');
    expect(field().value).toBe('');
    expect(screen.queryByRole('button', { name: 'Clear search' })).toBeNull();
  });

  it('follows a search set elsewhere (the context menu)', () => {
    act(() => useLibraryUIStore.setState({ search: 'Record' }));
    expect(field().value).toBe('Record');
  });

  it('takes the focus on Ctrl+F from elsewhere, but not from another field', () => {
    fireEvent.change(field(), { target: { value: 'abc' } });
    (document.activeElement as HTMLElement | null)?.blur();
    fireEvent.keyDown(document.body, { key: 'F', ctrlKey: true });
    expect(document.activeElement).toBe(field());
    expect([field().selectionStart, field().selectionEnd]).toEqual([0, 3]);

    const other = screen.getByRole('textbox', { name: 'other field' });
    other.focus();
    fireEvent.keyDown(other, { key: 'f', ctrlKey: true });
    expect(document.activeElement).toBe(other);
  });
});
