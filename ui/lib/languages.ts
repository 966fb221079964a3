export type Language = {
  /** The language's name in that language. */
  label: string;
  /** Its English name; null for English. */
  englishLabel: string | null;
  code: string;
  /** Translators' names, shown on the about page. */
  contributors: string[];
};

export const SOURCE_LANGUAGE: Language = {
  label: 'English',
  englishLabel: null,
  code: 'en',
  contributors: [],
};

export const TRANSLATED_LANGUAGES: Language[] = [
  { label: 'Español', englishLabel: 'Spanish', code: 'es', contributors: ['The Orvale team'] },
  { label: 'Français', englishLabel: 'French', code: 'fr', contributors: ['The Orvale team'] },
  { label: '日本語', englishLabel: 'Japanese', code: 'ja', contributors: ['The Orvale team'] },
  { label: 'Русский', englishLabel: 'Russian', code: 'ru', contributors: ['The Orvale team'] },
  { label: '简体中文', englishLabel: 'Simplified Chinese', code: 'zh-CN', contributors: ['The Orvale team'] },
  { label: '繁體中文', englishLabel: 'Traditional Chinese', code: 'zh-TW', contributors: ['The Orvale team'] },
].sort((a, b) => a.code.localeCompare(b.code));

/** English first, then the six translations by code. */
export const LANGUAGES: Language[] = [SOURCE_LANGUAGE, ...TRANSLATED_LANGUAGES];
