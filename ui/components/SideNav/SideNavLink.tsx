import { useLingui } from '@lingui/react';
import { Link, type LinkProps } from '@tanstack/react-router';
import { useRef, useState, type KeyboardEvent, type MouseEvent } from 'react';
import { logAndNotify } from '../../lib/toast';
import { menuPlaceFor, popupMenu, type MenuEntry } from '../../shell/menu';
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

export default function SideNavLink({ label, id, onRename, contextMenuItems, linkOptions }: SideNavLinkProps) {
  const { i18n } = useLingui();
  const [renaming, setRenaming] = useState(false);
  // set once renaming ended by a key, so the blur of the vanishing input does not commit again
  const ended = useRef(false);

  const onContextMenu = (event: MouseEvent) => {
    if (!onRename && !contextMenuItems) return;
    event.preventDefault();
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
    // asked for from the keyboard: at the focused link, not wherever the pointer happens to be
    popupMenu(entries, menuPlaceFor(event, event.currentTarget)).catch((err) => logAndNotify(err));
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
      >
        {label}
      </Link>
    </li>
  );
}
