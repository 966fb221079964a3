// The page's one internationalisation runtime and its catalog loader.
import { setupI18n, type MessageDescriptor, type Messages } from '@lingui/core';

/** Created with no language: the i18n provider draws nothing until `loadLanguage` activated one. */
export const i18n = setupI18n({
  // an id missing from the active catalog is shown as the id itself
  missing: (_locale, id) => id,
});

export const FALLBACK_LANGUAGE = 'en';

type CatalogModule = { messages: Messages };

// Each catalog is a module of its own, fetched the first time its language is asked for.
const CATALOGS: Record<string, () => Promise<CatalogModule>> = {
  en: () => import('../translations/en.po'),
  es: () => import('../translations/es.po'),
  fr: () => import('../translations/fr.po'),
  ja: () => import('../translations/ja.po'),
  ru: () => import('../translations/ru.po'),
  'zh-CN': () => import('../translations/zh-CN.po'),
  'zh-TW': () => import('../translations/zh-TW.po'),
};

const loaded = new Set<string>();

/**
 * Loads the catalog of a language code (once for the life of the page) and makes it the active
 * language. Fails, changing nothing, for a code without a catalog or a catalog that cannot be fetched.
 */
export async function loadLanguage(code: string): Promise<void> {
  const load = Object.hasOwn(CATALOGS, code) ? CATALOGS[code] : undefined;
  if (!load) throw new Error(`No message catalog for the language "${code}" (${code}.po)`);
  if (!loaded.has(code)) {
    let catalog: CatalogModule;
    try {
      catalog = await load();
    } catch (err) {
      throw new Error(`The message catalog ${code}.po could not be loaded: ${String(err)}`, { cause: err });
    }
    i18n.load(code, catalog.messages);
    loaded.add(code);
  }
  i18n.activate(code);
}

/**
 * The start-up language: the stored one, English when that fails, and as a last resort English with
 * no catalog (ids shown), so the interface always comes up. Fails with the first failure after falling back.
 */
export async function loadStartupLanguage(code: string): Promise<void> {
  try {
    await loadLanguage(code);
  } catch (err) {
    try {
      await loadLanguage(FALLBACK_LANGUAGE);
    } catch {
      i18n.load(FALLBACK_LANGUAGE, {});
      i18n.activate(FALLBACK_LANGUAGE);
    }
    throw err;
  }
}

/**
 * A message of the catalogs: looked up by its id; `message` is en.po's text for that id, letter for
 * letter, written beside the id only for the reader (the catalogs are always loaded, and a missing id
 * shows the id, never this text).
 */
export type CatalogMessage = MessageDescriptor & { message: string };

/** A message in the active language, for code outside the component tree. */
export function t(message: CatalogMessage): string {
  return i18n._(message);
}
