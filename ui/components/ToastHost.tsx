import { Toast } from '@base-ui/react/toast';
import { useLingui } from '@lingui/react';
import { TOAST_DEFAULT_TIMEOUT, TOAST_LIMIT, toastManager } from '../lib/toast';
import styles from './ToastHost.module.css';

const TYPES = new Set(['success', 'info', 'warning', 'danger']);

function ToastList() {
  const { toasts } = Toast.useToastManager();
  return toasts.map((toast) => <ToastItem key={toast.id} toast={toast} />);
}

type ToastItemProps = { toast: Toast.Root.ToastObject };

export function ToastItem({ toast }: ToastItemProps) {
  const type = toast.type && TYPES.has(toast.type) ? toast.type : 'info';
  return (
    <Toast.Root toast={toast} className={styles.toast} data-toast-type={type}>
      <Toast.Title className={styles.title} />
    </Toast.Root>
  );
}

/** Shows the toasts of `toastManager`, the newest on top, at most ten active at once. */
export default function ToastHost() {
  const { i18n } = useLingui();
  return (
    <Toast.Provider toastManager={toastManager} timeout={TOAST_DEFAULT_TIMEOUT} limit={TOAST_LIMIT}>
      <Toast.Portal>
        <Toast.Viewport className={styles.viewport} aria-label={i18n._({ id: 'iDNBZe', message: 'Notifications' })}>
          <ToastList />
        </Toast.Viewport>
      </Toast.Portal>
    </Toast.Provider>
  );
}
