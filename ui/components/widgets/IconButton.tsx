import type { ButtonHTMLAttributes, Ref } from 'react';
import Icon, { type IconSize } from './Icon';
import type { IconName } from './icons';
import { classNames } from './classNames';
import styles from './IconButton.module.css';

type Props = Omit<ButtonHTMLAttributes<HTMLButtonElement>, 'type'> & {
  label: string;
  icon: IconName;
  iconSize?: IconSize;
  isActive?: boolean;
  ref?: Ref<HTMLButtonElement>;
  xstyle?: string;
};

/** An icon-only button; its label is its accessible name and tooltip. */
export default function IconButton({ label, icon, iconSize = 16, isActive, ref, xstyle, className, ...rest }: Props) {
  return (
    <button
      {...rest}
      ref={ref}
      type="button"
      aria-label={label}
      title={label}
      data-pellory-action=""
      className={classNames(styles.button, xstyle, className)}
    >
      <Icon name={icon} size={iconSize} xstyle={isActive ? styles.active : undefined} />
    </button>
  );
}
