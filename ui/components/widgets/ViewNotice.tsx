import type { ReactNode } from 'react';
import styles from './ViewNotice.module.css';

/** The empty-state or error message of a view. */
export function ViewNotice({ children }: { children?: ReactNode }) {
  return (
    <div role="status" className={styles.notice}>
      {children}
    </div>
  );
}

/** The secondary line inside a `ViewNotice`. */
export function ViewNoticeSub({ children }: { children?: ReactNode }) {
  return <div className={styles.sub}>{children}</div>;
}
