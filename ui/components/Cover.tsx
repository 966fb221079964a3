// The square picture of a track's album, over a placeholder that shows while there is none.
import { useLingui } from '@lingui/react';
import { useEffect, useState } from 'react';
import { getCover } from '../lib/cover';
import type { Track } from '../types/backend';
import Icon, { type IconSize } from './widgets/Icon';
import { classNames } from './widgets/classNames';
import styles from './Cover.module.css';

/**
 * The cover address of the track at `path`, looked up once per path. The previous picture stays until
 * the new answer arrives; an answer for a path that is no longer current is dropped.
 */
export function useCover(path: string): string | null {
  const [cover, setCover] = useState<string | null>(null);
  useEffect(() => {
    let current = true;
    getCover(path).then(
      (address) => {
        if (current) setCover(address);
      },
      () => {
        // no picture found is not worth a report: the frame keeps what it shows
      },
    );
    return () => {
      current = false;
    };
  }, [path]);
  return cover;
}

type Props = {
  track: Pick<Track, 'path'>;
  iconSize: IconSize;
  noHorizontalBorder?: boolean;
};

export default function Cover({ track, iconSize, noHorizontalBorder = false }: Props) {
  const { i18n } = useLingui();
  const cover = useCover(track.path);
  const frameClass = classNames(styles.frame, cover === null && (noHorizontalBorder ? styles.sideBorders : styles.border));
  return (
    <div className={styles.cover}>
      <div className={frameClass}>
        <span className={styles.placeholder}>
          <Icon name="musicalNotes" size={iconSize} />
        </span>
        <img
          className={classNames(styles.image, cover !== null && styles.shown)}
          src={cover ?? undefined}
          alt={i18n._({ id: 'EgRaLo', message: 'Album cover' })}
          draggable={false}
          aria-hidden={cover === null ? true : undefined}
        />
      </div>
    </div>
  );
}
