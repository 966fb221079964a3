import { describe, expect, it, vi } from 'vitest';
import { i18n, loadLanguage, loadStartupLanguage, t } from './i18n';
import { LANGUAGES } from './languages';

describe('loadLanguage', () => {
  it('fails for a code without a catalog and changes nothing', async () => {
    await loadLanguage('en');
    await expect(loadLanguage('de')).rejects.toThrow(/de\.po/);
    expect(i18n.locale).toBe('en');
  });

  it('activates a language and draws its messages', async () => {
    await loadLanguage('fr');
    expect(i18n.locale).toBe('fr');
    expect(i18n._('tfDRzk')).toBe('Enregistrer');
  });

  it('does not load a catalog a second time', async () => {
    await loadLanguage('es');
    const load = vi.spyOn(i18n, 'load');
    await loadLanguage('en');
    await loadLanguage('es');
    expect(load).not.toHaveBeenCalled();
    expect(i18n._('tfDRzk')).toBe('Guardar');
    load.mockRestore();
  });

  it('falls back to English at start-up for an unknown language', async () => {
    await loadLanguage('ja');
    await expect(loadStartupLanguage('xx')).rejects.toThrow(/xx/);
    expect(i18n.locale).toBe('en');
  });
});

describe('rendering', () => {
  it.each([
    ['en', 1, '1 track'],
    ['en', 2, '2 tracks'],
    ['en', 1234, '1,234 tracks'],
    ['ru', 1, '1 трек'],
    ['ru', 2, '2 трека'],
    ['ru', 5, '5 треков'],
    ['ru', 21, '21 трек'],
    ['ja', 3, '3 曲'],
  ])('%s: the track count %i reads "%s"', async (code, count, text) => {
    await loadLanguage(code);
    expect(i18n._('ya5FP6', { 0: count })).toBe(text);
  });

  it('fills arguments and keeps numbered tags for the view', async () => {
    await loadLanguage('en');
    expect(i18n._('gcguP-', { name: 'Road trip' })).toBe('The playlist "Road trip" was created');
    expect(i18n._('Bs7JgS')).toBe('You can add tracks from the <0>library view</0>');
  });

  it('shows the id of a message the catalog lacks', async () => {
    await loadLanguage('en');
    expect(i18n._('zzzzzz')).toBe('zzzzzz');
  });

  it('looks a message written with its English up by its id alone', async () => {
    await loadLanguage('fr');
    expect(t({ id: 'tfDRzk', message: 'Save' })).toBe('Enregistrer');
    expect(t({ id: 'ya5FP6', message: '{0, plural, one {# track} other {# tracks}}', values: { 0: 2 } })).toBe('2 pistes');
    // the English beside an id is for the reader: a catalog without the id still shows the id
    expect(t({ id: 'zzzzzz', message: 'Play' })).toBe('zzzzzz');
  });
});

describe('language list', () => {
  it('puts English first, then the six others by code', () => {
    expect(LANGUAGES.map((l) => l.code)).toEqual(['en', 'es', 'fr', 'ja', 'ru', 'zh-CN', 'zh-TW']);
    expect(LANGUAGES[0]!.englishLabel).toBeNull();
  });
});
