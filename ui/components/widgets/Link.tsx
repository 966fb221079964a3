import { Link as RouterLink, type LinkProps } from '@tanstack/react-router';
import type { MouseEventHandler, ReactNode } from 'react';
import { classNames } from './classNames';
import styles from './Link.module.css';

type Common = {
  type?: 'bold' | 'normal';
  inheritColor?: boolean;
  children?: ReactNode;
};

type Props = Common &
  ({ linkOptions: LinkProps; onClick?: never } | { linkOptions?: never; onClick: MouseEventHandler<HTMLButtonElement> });

/** Looks like a link: a router link with `linkOptions`, otherwise a button calling `onClick`. */
export default function Link({ type = 'bold', inheritColor, children, linkOptions, onClick }: Props) {
  const className = classNames(styles.link, inheritColor && styles.inheritColor, type === 'bold' ? styles.bold : styles.normal);
  if (linkOptions) {
    return (
      <RouterLink {...linkOptions} className={className} draggable={false}>
        {children}
      </RouterLink>
    );
  }
  return (
    <button type="button" className={className} onClick={onClick}>
      {children}
    </button>
  );
}
