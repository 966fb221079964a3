// Route /settings/library: the library folders, scans, the start-up refresh and the library reset.
import { Trans, useLingui } from '@lingui/react';
import { useSuspenseQuery } from '@tanstack/react-query';
import {
  SettingCheckbox,
  SettingsDescription,
  SettingsSection,
  SettingsTitle,
} from '../components/SettingCheckbox';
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
  return dialog.message(message, { title, kind: 'warning', okLabel, cancelLabel: t('dEgA5A') });
}

async function refreshAllTracks(): Promise<void> {
  if (await confirm(t('EyteHz'), t('6XIcLt'), t('lCF0wC'))) await LibraryAPI.scan(true);
}

async function resetLibrary(): Promise<void> {
  if (await confirm(t('jlWQsq'), t('vX3xcN'), t('OfhWJH'))) await LibraryAPI.reset();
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
        <SettingsTitle>{i18n._('sER-bs')}</SettingsTitle>
        {noFolder ? (
          <SettingsDescription>{i18n._('ZFzB_j')}</SettingsDescription>
        ) : (
          <ul className={styles.folders}>
            {folders.map((folder) => (
              <li key={folder}>
                <button
                  type="button"
                  className={styles.removeFolder}
                  title={i18n._('t_YqKh')}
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
            {i18n._('__rVZt')}
          </Button>
          <Button disabled={refreshing || noFolder} onClick={() => void onScan()}>
            {i18n._('I-FvbD')}
          </Button>
          <Button disabled={refreshing || noFolder} title={i18n._('O6OxYY')} onClick={() => void onRefresh()}>
            {i18n._('lCF0wC')}
          </Button>
        </Flexbox>
        <SettingsDescription>
          <Trans id="aw-HgS" components={{ 0: <code /> }} />
        </SettingsDescription>
      </SettingsSection>
      <SettingsSection>
        <SettingCheckbox
          title={i18n._('CUtA0M')}
          value={config.library_autorefresh}
          onChange={(checked) => void onAutorefresh(checked)}
        />
      </SettingsSection>
      <SettingsSection>
        <SettingsTitle>{i18n._('Zz6Cxn')}</SettingsTitle>
        <SettingsDescription>{i18n._('uKG3XI')}</SettingsDescription>
        <Flexbox>
          <Button relevancy="danger" title={i18n._('5XS68C')} disabled={refreshing} onClick={() => void onReset()}>
            {i18n._('6fQRLZ')}
          </Button>
        </Flexbox>
      </SettingsSection>
    </div>
  );
}
