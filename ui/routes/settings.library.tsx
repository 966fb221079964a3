// Route /settings/library: the library folders, scans, the start-up refresh and the library reset.
import { Trans, useLingui } from '@lingui/react';
import { useSuspenseQuery } from '@tanstack/react-query';
import { SettingCheckbox, SettingsDescription, SettingsSection, SettingsTitle } from '../components/SettingCheckbox';
import Button from '../components/widgets/Button';
import Flexbox from '../components/widgets/Flexbox';
import { useInvalidateCallback } from '../hooks/useInvalidate';
import { useRefreshAfter } from '../hooks/useRefreshAfter';
import { configQuery } from '../lib/queries';
import SettingsAPI from '../lib/SettingsAPI';
import { t } from '../lib/i18n';
import * as dialog from '../shell/dialog';
import LibraryAPI from '../stores/LibraryAPI';
import { useLibraryUIStore } from '../stores/store';
import styles from './settings.module.css';

/** The folder picker; the chosen folders, or none when cancelled. */
async function pickFolders(): Promise<string[]> {
  const chosen = await dialog.open({ directory: true, multiple: true });
  if (chosen === null) return [];
  return Array.isArray(chosen) ? chosen : [chosen];
}

async function addFolders(): Promise<void> {
  const folders = await pickFolders();
  if (folders.length === 0) return;
  await LibraryAPI.addLibraryFolders(folders);
}

/** A warning box whose first button confirms. */
function confirm(title: string, message: string, okLabel: string): Promise<boolean> {
  return dialog.message(message, { title, kind: 'warning', okLabel, cancelLabel: t({ id: 'dEgA5A', message: 'Cancel' }) });
}

async function refreshAllTracks(): Promise<void> {
  if (
    await confirm(
      t({ id: 'EyteHz', message: 'Refresh all tracks?' }),
      t({
        id: '6XIcLt',
        message:
          "All track data will be updated from the base files, but your original files won't be modified. Any Orvale-specific edits you may have done will be reset.",
      }),
      t({ id: 'lCF0wC', message: 'Refresh' }),
    )
  )
    await LibraryAPI.scan(true);
}

async function resetLibrary(): Promise<void> {
  if (
    await confirm(
      t({ id: 'jlWQsq', message: 'Reset library?' }),
      t({ id: 'vX3xcN', message: 'All your tracks and playlists will be deleted from Orvale.' }),
      t({ id: 'OfhWJH', message: 'Reset' }),
    )
  )
    await LibraryAPI.reset();
}

const scan = () => LibraryAPI.scan();
const removeFolder = (folder: string) => LibraryAPI.removeLibraryFolder(folder);

export default function SettingsLibraryView() {
  const { i18n } = useLingui();
  const { data: config } = useSuspenseQuery(configQuery);
  const refreshing = useLibraryUIStore((state) => state.refreshing);

  const onAddFolder = useInvalidateCallback(addFolders);
  const onScan = useInvalidateCallback(scan);
  const onRefresh = useInvalidateCallback(refreshAllTracks);
  const onReset = useInvalidateCallback(resetLibrary);
  const onRemove = useRefreshAfter(removeFolder);
  const onAutorefresh = useInvalidateCallback(SettingsAPI.toggleLibraryAutorefresh);

  const folders = config.library_folders;
  const noFolder = folders.length === 0;

  return (
    <div>
      <SettingsSection>
        <SettingsTitle>{i18n._({ id: 'sER-bs', message: 'Files' })}</SettingsTitle>
        {noFolder ? (
          <SettingsDescription>
            {i18n._({ id: 'ZFzB_j', message: 'There are no folders in your library.' })}
          </SettingsDescription>
        ) : (
          <ul className={styles.folders}>
            {folders.map((folder) => (
              <li key={folder}>
                <button
                  type="button"
                  className={styles.removeFolder}
                  title={i18n._({ id: 't_YqKh', message: 'Remove' })}
                  data-pellory-action=""
                  onClick={() => void onRemove(folder)}
                >
                  ×
                </button>
                {folder}
              </li>
            ))}
          </ul>
        )}
        <Flexbox gap={4}>
          <Button disabled={refreshing} onClick={() => void onAddFolder()}>
            {i18n._({ id: '__rVZt', message: 'Add folder' })}
          </Button>
          <Button disabled={refreshing || noFolder} onClick={() => void onScan()}>
            {i18n._({ id: 'I-FvbD', message: 'Scan' })}
          </Button>
          <Button
            disabled={refreshing || noFolder}
            title={i18n._({ id: 'O6OxYY', message: 'Force the refresh of all tracks tags' })}
            onClick={() => void onRefresh()}
          >
            {i18n._({ id: 'lCF0wC', message: 'Refresh' })}
          </Button>
        </Flexbox>
        <SettingsDescription>
          <Trans id="aw-HgS" message="<0>.m3u</0> files will also be imported as playlists." components={{ 0: <code /> }} />
        </SettingsDescription>
      </SettingsSection>
      <SettingsSection>
        <SettingCheckbox
          title={i18n._({ id: 'CUtA0M', message: 'Automatically refresh library on startup' })}
          value={config.library_autorefresh}
          onChange={(checked) => void onAutorefresh(checked)}
        />
      </SettingsSection>
      <SettingsSection>
        <SettingsTitle>{i18n._({ id: 'Zz6Cxn', message: 'Danger zone' })}</SettingsTitle>
        <SettingsDescription>
          {i18n._({ id: 'uKG3XI', message: 'Delete all tracks and playlists from Orvale.' })}
        </SettingsDescription>
        <Flexbox>
          <Button
            relevancy="danger"
            title={i18n._({ id: '5XS68C', message: 'Fully reset the library' })}
            disabled={refreshing}
            onClick={() => void onReset()}
          >
            {i18n._({ id: '6fQRLZ', message: 'Reset library' })}
          </Button>
        </Flexbox>
      </SettingsSection>
    </div>
  );
}
