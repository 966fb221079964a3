import type { ButtonHTMLAttributes } from 'react';
import { classNames } from './classNames';
import styles from './Button.module.css';

type Props = ButtonHTMLAttributes<HTMLButtonElement> & {
  relevancy?: 'default' | 'danger';
  bSize?: 'default' | 'small';
  block?: boolean;
};

export default function Button({ relevancy = 'default', bSize = 'default', block, className, type, ...rest }: Props) {
  const classes = classNames(
    styles.button,
    relevancy === 'danger' ? styles.danger : styles.default,
    bSize === 'small' ? styles.sizeSmall : styles.sizeDefault,
    block && styles.block,
    className,
  );
  return <button type={type ?? 'button'} {...rest} className={classes} />;
}
