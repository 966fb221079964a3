// The form parts of the settings pages and the track edit form: sections, titles, descriptions, and
// labelled inputs, selects, colour inputs and checkboxes whose labels point at their controls.
import { useId, type InputHTMLAttributes, type ReactNode, type SelectHTMLAttributes } from 'react';
import { classNames as cls } from './widgets/classNames';
import styles from './SettingCheckbox.module.css';

export function SettingsSection({ children }: { children?: ReactNode }) {
  return <section className={styles.section}>{children}</section>;
}

export function SettingsTitle({ children }: { children?: ReactNode }) {
  return <h3 className={styles.title}>{children}</h3>;
}

export function SettingsDescription({ children, xstyle }: { children?: ReactNode; xstyle?: string }) {
  return <p className={cls(styles.description, xstyle)}>{children}</p>;
}

export function SettingsLabel({ htmlFor, isOption, children }: { htmlFor: string; isOption?: boolean; children?: ReactNode }) {
  return (
    <label htmlFor={htmlFor} className={cls(styles.label, isOption && styles.labelOption)}>
      {children}
    </label>
  );
}

type InputProps = Omit<InputHTMLAttributes<HTMLInputElement>, 'id'> & { label: ReactNode; description?: ReactNode };

export function SettingsInput({ label, description, className, ...rest }: InputProps) {
  const id = useId();
  return (
    <>
      <SettingsLabel htmlFor={id}>{label}</SettingsLabel>
      <input {...rest} id={id} autoComplete="off" className={cls(styles.control, className)} />
      {description !== undefined && <SettingsDescription>{description}</SettingsDescription>}
    </>
  );
}

export type SelectOption = { value: string; label: string; disabled?: boolean };

type SelectProps = Omit<SelectHTMLAttributes<HTMLSelectElement>, 'id'> & {
  label: ReactNode;
  description?: ReactNode;
  options: SelectOption[];
};

export function SettingsSelect({ label, description, options, className, ...rest }: SelectProps) {
  const id = useId();
  return (
    <>
      <SettingsLabel htmlFor={id}>{label}</SettingsLabel>
      <select {...rest} id={id} className={cls(styles.control, className)}>
        {options.map((option) => (
          <option key={option.value} value={option.value} disabled={option.disabled}>
            {option.label}
          </option>
        ))}
      </select>
      {description !== undefined && <SettingsDescription>{description}</SettingsDescription>}
    </>
  );
}

export function SettingsColorInput({ label, description, className, ...rest }: InputProps) {
  const id = useId();
  return (
    <>
      <SettingsLabel htmlFor={id}>{label}</SettingsLabel>
      <input {...rest} id={id} type="color" className={cls(styles.control, styles.color, className)} />
      {description !== undefined && <SettingsDescription>{description}</SettingsDescription>}
    </>
  );
}

type CheckboxProps = {
  title: ReactNode;
  description?: ReactNode;
  value: boolean;
  onChange: (checked: boolean) => void;
};

export function SettingCheckbox({ title, description, value, onChange }: CheckboxProps) {
  const id = useId();
  return (
    <>
      <div className={styles.checkboxRow}>
        <input
          id={id}
          type="checkbox"
          className={styles.checkbox}
          checked={value}
          onChange={(event) => onChange(event.currentTarget.checked)}
        />
        <SettingsLabel htmlFor={id} isOption>
          {title}
        </SettingsLabel>
      </div>
      {description !== undefined && (
        <SettingsDescription xstyle={styles.checkboxDescription}>{description}</SettingsDescription>
      )}
    </>
  );
}

export default SettingCheckbox;
