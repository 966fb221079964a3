import { Progress } from '@base-ui/react/progress';
import styles from './ScanProgressBar.module.css';

type Props = {
  /** Whole percent; indeterminate when not given. */
  progress?: number | null;
  label: string;
};

export default function ScanProgressBar({ progress, label }: Props) {
  const value = progress ?? null;
  return (
    <Progress.Root value={value} className={styles.root} aria-label={label}>
      <Progress.Track className={styles.track}>
        <Progress.Indicator className={styles.indicator} style={{ width: `${value ?? 0}%` }} />
      </Progress.Track>
      <span className={styles.label}>{label}</span>
    </Progress.Root>
  );
}
