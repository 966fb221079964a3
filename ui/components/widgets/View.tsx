import type { ReactElement, ReactNode } from 'react';
import { classNames as cls } from './classNames';
import styles from './View.module.css';

type Props = {
  layout?: 'full-width' | 'centered';
  sideNav?: ReactElement;
  hasPadding?: boolean;
  xstyle?: string;
  children?: ReactNode;
};

/** A view's block in the main region: fills it and scrolls its own content. */
export default function View({ layout = 'full-width', sideNav, hasPadding, xstyle, children }: Props) {
  if (sideNav) {
    return (
      <div className={cls(styles.view, styles.withSideNav)}>
        {sideNav}
        <div className={cls(styles.content, hasPadding && styles.padding, xstyle)}>{children}</div>
      </div>
    );
  }
  const centered = layout === 'centered';
  return (
    <div className={cls(styles.view, hasPadding && styles.padding, centered && styles.centered, xstyle)}>
      {centered ? <div className={styles.centeredContent}>{children}</div> : children}
    </div>
  );
}
