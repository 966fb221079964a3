import { useLingui } from '@lingui/react';
import { useState } from 'react';
import { useInvalidate } from '../hooks/useInvalidate';
import { useShellSubscription } from '../hooks/useShellSubscription';
import { logAndNotify } from '../lib/toast';
import { onDragDropEvent } from '../shell/window';
import { addDroppedFolders } from './folderDrop';
import { classNames } from './widgets/classNames';
import styles from './FolderDropZone.module.css';

/** Turns folders dropped on the window into library folders; shows an overlay while dragging. */
export default function FolderDropZone() {
  const { i18n } = useLingui();
  const [dragging, setDragging] = useState(false);
  const refresh = useInvalidate();

  useShellSubscription(
    () =>
      onDragDropEvent((event) => {
        if (event.type === 'over') {
          setDragging(true);
        } else if (event.type === 'drop') {
          setDragging(false);
          addDroppedFolders(event.paths, refresh).catch((err) => logAndNotify(err));
        } else {
          setDragging(false);
        }
      }),
    [refresh],
  );

  return (
    <div className={classNames(styles.overlay, dragging && styles.dragging)} aria-hidden={!dragging}>
      <div className={styles.title}>{i18n._({ id: 'qPno2N', message: 'Add music to the library' })}</div>
      <div>{i18n._({ id: 'dqWxiw', message: 'Drop folders anywhere' })}</div>
    </div>
  );
}
