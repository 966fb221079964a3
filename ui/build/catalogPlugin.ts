import type { Plugin } from 'vite';
import { catalogModule } from './po';

/** Compiles imported `.po` catalogs into modules exporting `messages`. */
export default function catalogPlugin(): Plugin {
  return {
    name: 'orvale-po-catalogs',
    transform(code, id) {
      if (!id.endsWith('.po')) return null;
      try {
        return { code: catalogModule(code), map: null };
      } catch (err) {
        this.error(`${id}: ${(err as Error).message}`);
      }
    },
  };
}
