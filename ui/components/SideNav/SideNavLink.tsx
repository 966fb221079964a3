import { useLingui } from '@lingui/react';
import { Link, type LinkProps } from '@tanstack/react-router';
import { useRef, useState, type KeyboardEvent, type MouseEvent } from 'react';
import { logAndNotify } from '../../lib/toast';
import {
  askedFromKeyboard,
  isMenuKey,
  keyboardMenuPlace,
  popupMenu,
  scrollIntoFrame,
  type MenuEntry,
  type MenuPlace,
} from '../../shell/menu';
import styles from './SideNav.module.css';

/** An extra context-menu entry: a plain item, or a predefined one such as the separator. */
export type SideNavMenuItem = { text: string; action: () => void } | { item: 'Separator' };

export type SideNavLinkProps = {
  label: string;
  id: string;
  onRename?: ((id: string, label: string) => void) | undefined;
  contextMenuItems?: SideNavMenuItem[] | undefined;
  linkOptions: LinkProps;
};

function toMenuEntry(entry: SideNavMenuItem): MenuEntry {
  if ('item' in entry) return { kind: 'separator' };
  return { kind: 'item', text: entry.text, action: entry.action };
}

/** How much of the side column's top covers an entry: the column's header and the heading of the entry's letter. */
function coveredTop(link: Element, frame: Element): number {
  const header = frame.querySelector('[data-side-nav-header]');
  const heading = link.closest('[data-side-nav-group]')?.querySelector('[data-side-nav-heading]');
  return (header?.getBoundingClientRect().height ?? 0) + (heading?.getBoundingClientRect().height ?? 0);
}

export default function SideNavLink({ label, id, onRename, contextMenuItems, linkOptions }: SideNavLinkProps) {
  const { i18n } = useLingui();
  const [renaming, setRenaming] = useState(false);
  // set once renaming ended by a key, so the blur of the vanishing input does not commit again
  const ended = useRef(false);

  const hasMenu = onRename !== undefined || contextMenuItems !== undefined;

  const openMenu = (at: MenuPlace | undefined) => {
    const entries: MenuEntry[] = [
      {
        kind: 'item',
        text: i18n._({ id: '2wxgft', message: 'Rename' }),
        action: () => {
          ended.current = false;
          setRenaming(true);
        },
      },
      ...(contextMenuItems ?? []).map(toMenuEntry),
    ];
    popupMenu(entries, at).catch((err) => logAndNotify(err));
  };

  // a right press: at the pointer
  const onContextMenu = (event: MouseEvent) => {
    if (!hasMenu) return;
    event.preventDefault();
    // the web view's answer to a menu key, aimed wherever it takes the focused element to be: the key has
    // been answered on the focused entry (onKeyDown), or was not pressed on an entry
    if (!askedFromKeyboard(event)) openMenu(undefined);
  };

  // a menu key on the focused entry: the entry brought into view below the column's sticky header and
  // its letter's heading, and the menu opened at it
  const onKeyDown = (event: KeyboardEvent<HTMLAnchorElement>) => {
    if (!hasMenu || !isMenuKey(event)) return;
    event.preventDefault();
    if (event.repeat) return;
    const link = event.currentTarget;
    const frame = link.closest('[data-pellory-list]');
    const covered = frame ? coveredTop(link, frame) : 0;
    if (frame) scrollIntoFrame(link, frame, covered);
    openMenu(keyboardMenuPlace(link, frame, covered));
  };

  if (renaming) {
    const finish = (commit: boolean, text: string) => {
      if (ended.current) return;
      ended.current = true;
      if (commit) onRename?.(id, text);
      setRenaming(false);
    };
    const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
      if (event.code === 'Enter' && onRename) finish(true, event.currentTarget.value);
      else if (event.code === 'Escape') finish(false, '');
    };
    return (
      <li>
        <input
          className={styles.renameInput}
          defaultValue={label}
          autoFocus
          onFocus={(event) => event.currentTarget.select()}
          onKeyDown={onKeyDown}
          onBlur={(event) => finish(onRename !== undefined, event.currentTarget.value)}
        />
      </li>
    );
  }

  return (
    <li>
      <Link
        {...linkOptions}
        className={styles.link}
        activeProps={{ className: styles.active }}
        draggable={false}
        data-side-nav-entry=""
        onContextMenu={onContextMenu}
        onKeyDown={onKeyDown}
      >
        {label}
      </Link>
    </li>
  );
}
