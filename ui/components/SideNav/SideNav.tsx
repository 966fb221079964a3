// The fixed-width column of the artists and playlists views: a title, the entries under their initial
// letters, and optional content under a divider.
import { Children, isValidElement, type KeyboardEvent, type ReactElement, type ReactNode } from 'react';
import { groupByInitial } from './grouping';
import type { SideNavLinkProps } from './SideNavLink';
import styles from './SideNav.module.css';

type Props = {
  title: string;
  actions?: ReactNode;
  /** `SideNavLink` elements, in the order to show them. */
  children?: ReactNode;
  bottomContent?: ReactNode;
};

// Up and down move the focus from entry to entry, stopping at the first and the last.
function moveFocus(event: KeyboardEvent<HTMLElement>) {
  if (event.key !== 'ArrowDown' && event.key !== 'ArrowUp') return;
  const entries = [...event.currentTarget.querySelectorAll<HTMLElement>('[data-side-nav-entry]')];
  const index = entries.findIndex((entry) => entry === document.activeElement);
  if (index === -1) return;
  event.preventDefault();
  const next = event.key === 'ArrowDown' ? Math.min(index + 1, entries.length - 1) : Math.max(index - 1, 0);
  entries[next]?.focus();
}

export default function SideNav({ title, actions, children, bottomContent }: Props) {
  const entries = Children.toArray(children).filter(isValidElement) as ReactElement<SideNavLinkProps>[];
  const groups = groupByInitial(entries, (entry) => entry.props.label);
  return (
    <div className={styles.sideNav} data-pellory-list>
      <div className={styles.header} data-side-nav-header>
        <h4 className={styles.title}>{title}</h4>
        <div className={styles.actions}>{actions}</div>
      </div>
      <nav aria-label={title} onKeyDown={moveFocus}>
        <ul className={styles.menu}>
          {[...groups].map(([key, members]) => (
            <li key={key} className={styles.group} data-side-nav-group={key}>
              <div className={styles.groupHeading} data-side-nav-heading>
                {key}
              </div>
              <ul className={styles.groupItems}>{members}</ul>
            </li>
          ))}
        </ul>
      </nav>
      {bottomContent !== undefined && bottomContent !== null && (
        <>
          <div className={styles.groupHeading}>///</div>
          <ul className={styles.groupItems}>{bottomContent}</ul>
        </>
      )}
    </div>
  );
}
