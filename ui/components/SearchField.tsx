// The search input of the window header: one search text narrows every track list of the page.
import { useLingui } from '@lingui/react';
import { useCallback, useRef } from 'react';
import LibraryAPI from '../stores/LibraryAPI';
import { useLibraryUIStore } from '../stores/store';
import KeyBinding from './widgets/KeyBinding';
import { isModKey } from './widgets/events';
import { classNames } from './widgets/classNames';
import styles from './SearchField.module.css';

export default function SearchField() {
  const { i18n } = useLingui();
  const search = useLibraryUIStore((state) => state.search);
  const input = useRef<HTMLInputElement | null>(null);

  // Ctrl+F (Cmd+F on macOS) anywhere but in another field selects the search text
  const onKey = useCallback((event: KeyboardEvent) => {
    if (isModKey(event) && event.key.toLowerCase() === 'f') {
      input.current?.focus();
      input.current?.select();
    }
  }, []);

  return (
    <div className={styles.searchField}>
      <input
        ref={input}
        type="text"
        className={classNames(styles.input, search !== '' && styles.active)}
        placeholder={i18n._({ id: 'TbMiWH', message: 'search...' })}
        aria-label={i18n._({ id: 'W3k0Mw', message: 'Search library' })}
        spellCheck={false}
        value={search}
        onChange={(event) => LibraryAPI.search(event.target.value)}
        onFocus={(event) => event.currentTarget.select()}
        // the release of the click that focused the field would undo the selection
        onMouseUp={(event) => event.preventDefault()}
      />
      {search !== '' && (
        <button
          type="button"
          className={styles.clear}
          aria-label={i18n._({ id: 'V8yTm6', message: 'Clear search' })}
          data-pellory-action
          onClick={() => LibraryAPI.search('')}
        >
          ×
        </button>
      )}
      <KeyBinding onKey={onKey} preventInputConflict />
    </div>
  );
}
