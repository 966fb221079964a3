import type { ReactNode } from 'react';
import { classNames } from './classNames';
import styles from './Flexbox.module.css';

type Props = {
  direction?: 'horizontal' | 'vertical';
  gap?: 0 | 4 | 8 | 16;
  align?: 'center' | 'baseline';
  xstyle?: string;
  children?: ReactNode;
};

export default function Flexbox({ direction = 'horizontal', gap, align, xstyle, children }: Props) {
  const classes = classNames(
    styles.flexbox,
    direction === 'vertical' ? styles.vertical : styles.horizontal,
    gap ? styles[`gap${gap}`] : undefined,
    align ? styles[align] : undefined,
    xstyle,
  );
  return <div className={classes}>{children}</div>;
}
