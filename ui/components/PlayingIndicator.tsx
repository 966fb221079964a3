// The first cell of the playing track's row: animated bars while playing, a play/pause button on demand.
import { useState } from 'react';
import { usePlayer, usePlayerState } from '../hooks/usePlayerState';
import Icon from './widgets/Icon';
import styles from './PlayingIndicator.module.css';

export default function PlayingIndicator() {
  const player = usePlayer();
  const isPaused = usePlayerState((state) => state.isPaused);
  const [hovered, setHovered] = useState(false);

  let content;
  if (isPaused) content = <Icon name="play" />;
  else if (hovered) content = <Icon name="pause" size={12} />;
  else
    content = (
      <span className={styles.bars} data-testid="playing-bars">
        <span className={styles.bar} />
        <span className={styles.bar} />
        <span className={styles.bar} />
      </span>
    );

  return (
    <button
      type="button"
      className={styles.indicator}
      data-pellory-action=""
      onPointerEnter={() => setHovered(true)}
      onPointerLeave={() => setHovered(false)}
      // the row's own press handling runs too: the press is not stopped here
      onClick={() => void player.playPause()}
    >
      {content}
    </button>
  );
}
