// The track edit form: corrects the library's record of one track. The audio file is never written.
import { useLingui } from '@lingui/react';
import { getRouteApi, useRouter } from '@tanstack/react-router';
import { useState, type FormEvent, type MouseEvent } from 'react';
import { SettingCheckbox, SettingsInput, SettingsSection } from '../components/SettingCheckbox';
import styles from '../components/TrackEdit.module.css';
import {
  firstInvalidNumberField,
  initialNumberDrafts,
  initialTrackEditFields,
  joinList,
  maxOf,
  numberFieldValue,
  splitList,
  type NumberFieldName,
  type TrackEditFields,
} from '../components/TrackEditFields';
import Button from '../components/widgets/Button';
import View from '../components/widgets/View';
import { formatDuration } from '../hooks/useFormattedDuration';
import { useInvalidate } from '../hooks/useInvalidate';
import LibraryAPI from '../stores/LibraryAPI';

const route = getRouteApi('/tracks/$trackID');

// the number inputs' names, as the form submits them
const INPUT_NAMES: Record<NumberFieldName, string> = {
  year: 'year',
  track_no: 'track',
  track_of: 'trackOf',
  disk_no: 'disk',
  disk_of: 'diskOf',
};

export default function TrackEditView() {
  const { i18n } = useLingui();
  const { track } = route.useLoaderData();
  const router = useRouter();
  const invalidate = useInvalidate();
  // built once from the track first loaded: a refresh while the form is open keeps the edits
  const [fields, setFields] = useState<TrackEditFields>(() => initialTrackEditFields(track));
  const [drafts, setDrafts] = useState(() => initialNumberDrafts(track));
  const [saving, setSaving] = useState(false);

  const edit = <K extends keyof TrackEditFields>(key: K, value: TrackEditFields[K]) =>
    setFields((current) => ({ ...current, [key]: value }));

  const editNumber = (field: NumberFieldName, text: string) => {
    setDrafts((current) => ({ ...current, [field]: text }));
    edit(field, numberFieldValue(field, text));
  };

  const onSubmit = async (event: FormEvent<HTMLFormElement>) => {
    event.preventDefault();
    const form = event.currentTarget;
    // a number the record cannot hold keeps the form open, so nothing typed is lost
    const invalid = firstInvalidNumberField(drafts);
    if (invalid !== null || !form.checkValidity()) {
      form.reportValidity();
      if (invalid !== null) form.querySelector<HTMLInputElement>(`input[name="${INPUT_NAMES[invalid]}"]`)?.focus();
      return;
    }
    if (saving) return;
    setSaving(true);
    await LibraryAPI.updateTrackMetadata(track.id, fields);
    await invalidate();
    router.history.back();
  };

  const onCancel = (event: MouseEvent<HTMLButtonElement>) => {
    event.preventDefault();
    router.history.back();
  };

  const textInput = (field: 'title' | 'album' | 'album_artist', label: string) => (
    <SettingsInput
      label={label}
      name={field}
      type="text"
      value={fields[field]}
      onChange={(event) => edit(field, event.currentTarget.value)}
    />
  );

  // a list field is edited as one text, its values separated by commas
  const listInput = (field: 'artists' | 'genres', name: string, label: string, description: string) => (
    <SettingsInput
      label={label}
      description={description}
      name={name}
      type="text"
      value={joinList(fields[field])}
      onChange={(event) => edit(field, splitList(event.currentTarget.value))}
    />
  );

  const numberInput = (field: NumberFieldName, label: string) => (
    <SettingsInput
      label={label}
      name={INPUT_NAMES[field]}
      type="number"
      min="0"
      max={String(maxOf(field))}
      step="1"
      value={drafts[field]}
      onChange={(event) => editNumber(field, event.currentTarget.value)}
    />
  );

  return (
    <View hasPadding layout="centered">
      <form className={styles.form} onSubmit={(event) => void onSubmit(event)}>
        <h2 className={styles.heading}>{i18n._({ id: 'cK2YT9', message: 'Edit "{0}"', values: { 0: track.title } })}</h2>
        <SettingsSection>{textInput('title', i18n._({ id: 'MHrjPM', message: 'Title' }))}</SettingsSection>
        <SettingsSection>{textInput('album', i18n._({ id: 'XWgxXq', message: 'Album' }))}</SettingsSection>
        <SettingsSection>{textInput('album_artist', i18n._({ id: '3WFf7g', message: 'Album Artist' }))}</SettingsSection>
        <SettingsSection>
          {listInput(
            'artists',
            'artist',
            i18n._({ id: 'tqePRE', message: 'Track Artists' }),
            i18n._({ id: 'USPxPW', message: 'You can add multiple artists with commas' }),
          )}
        </SettingsSection>
        <SettingsSection>
          {listInput(
            'genres',
            'genre',
            i18n._({ id: 'Mrdyk9', message: 'Genre' }),
            i18n._({ id: 'My6ldy', message: 'You can add multiple genres with commas' }),
          )}
        </SettingsSection>
        <SettingsSection>{numberInput('year', i18n._({ id: '3PAU4M', message: 'Year' }))}</SettingsSection>
        <SettingsSection>
          <div className={styles.pair}>
            <div className={styles.pairItem}>{numberInput('track_no', i18n._({ id: 'iiIjPA', message: 'Track Nº' }))}</div>
            <div className={styles.pairItem}>{numberInput('track_of', i18n._({ id: 'F_NzHy', message: 'Of' }))}</div>
          </div>
        </SettingsSection>
        <SettingsSection>
          <div className={styles.pair}>
            <div className={styles.pairItem}>{numberInput('disk_no', i18n._({ id: '1WzUT7', message: 'Disk Nº' }))}</div>
            <div className={styles.pairItem}>{numberInput('disk_of', i18n._({ id: 'F_NzHy', message: 'Of' }))}</div>
          </div>
        </SettingsSection>
        <SettingsSection>
          <SettingCheckbox
            title={i18n._({ id: 'suK6yV', message: 'Compilation' })}
            description={i18n._({
              id: 'MJh9cV',
              message: 'Group this track with other tracks from the same compilation, regardless of the artist names.',
            })}
            value={fields.is_compilation}
            onChange={(checked) => edit('is_compilation', checked)}
          />
        </SettingsSection>
        <SettingsSection>
          <SettingsInput
            label={i18n._({ id: 'lkz6PL', message: 'Duration' })}
            type="text"
            disabled
            value={formatDuration(track.duration)}
            readOnly
          />
        </SettingsSection>
        <SettingsSection>
          <SettingsInput label={i18n._({ id: 'I6gXOa', message: 'Path' })} type="text" disabled value={track.path} readOnly />
        </SettingsSection>
        <div className={styles.actions}>
          <Button onClick={onCancel}>{i18n._({ id: 'dEgA5A', message: 'Cancel' })}</Button>
          <Button type="submit">{i18n._({ id: 'tfDRzk', message: 'Save' })}</Button>
        </div>
        <hr className={styles.rule} />
        <p className={styles.note}>
          {i18n._({
            id: '66lEw2',
            message: 'Clicking "save" will only update the library data, but will not save it to the original file.',
          })}
        </p>
      </form>
    </View>
  );
}
