import * as logger from '../../lib/logger';
import { ICONS, type IconName } from './icons';
import { classNames } from './classNames';
import styles from './Icon.module.css';

export type IconSize = 12 | 16 | 20 | 24 | 28 | 36;

type Props = {
  name: IconName;
  size?: IconSize;
  /** Any CSS colour; the surrounding colour when not given. */
  color?: string;
  /** A class of the caller's, laid over the icon's own style. */
  xstyle?: string;
};

/** One drawing of the icon set; "?" for a name the set lacks. */
export default function Icon({ name, size = 16, color, xstyle }: Props) {
  const className = classNames(styles.icon, styles[`size${size}`], xstyle);
  const style = color ? { color } : undefined;
  const drawing = Object.hasOwn(ICONS, name) ? ICONS[name] : undefined;
  if (!drawing) {
    logger.error(`Icon "${name}" not found.`);
    return (
      <span className={className} style={style}>
        ?
      </span>
    );
  }
  return (
    <svg className={className} style={style} viewBox={drawing.viewBox} aria-hidden="true" focusable="false">
      {drawing.body}
    </svg>
  );
}
