// Route /settings/about: the product and its versions, the manual update check, the translators,
// where to report issues, and the storage folder.
import { Trans, useLingui } from '@lingui/react';
import { getRouteApi } from '@tanstack/react-router';
import { useCallback } from 'react';
import ExternalLink, { useOpenLink } from '../components/ExternalLink';
import { SettingCheckbox, SettingsDescription, SettingsSection, SettingsTitle } from '../components/SettingCheckbox';
import Button from '../components/widgets/Button';
import Flexbox from '../components/widgets/Flexbox';
import { useInvalidateCallback } from '../hooks/useInvalidate';
import { useRefreshAfter } from '../hooks/useRefreshAfter';
import { TRANSLATED_LANGUAGES } from '../lib/languages';
import { MAKER_WEB_ORIGIN } from '../lib/maker';
import SettingsAPI from '../lib/SettingsAPI';
import styles from './settings.module.css';

const route = getRouteApi('/settings');

/** The desktop shell whose version the page shows. */
export const SHELL_NAME = 'WebKitGTK';

const MAKER_DOMAIN = new URL(MAKER_WEB_ORIGIN).host;

export default function SettingsAboutView() {
  const { i18n } = useLingui();
  const { version, frameworkVersion, appStorageDir } = route.useLoaderData();
  const openStorageDir = useOpenLink(appStorageDir, 'filedir');
  const toggleAutoUpdateChecker = useInvalidateCallback(SettingsAPI.toggleAutoUpdateChecker);
  const onCheckForUpdate = useRefreshAfter(useCallback(() => SettingsAPI.checkForUpdate(), []));

  const makerLink = <ExternalLink href={MAKER_WEB_ORIGIN} type="url" />;

  return (
    <div>
      <SettingsSection>
        <SettingsTitle>{i18n._({ id: 'S1P9vL', message: '关于 Orvale' })}</SettingsTitle>
        <SettingsDescription>
          Orvale {version} -{' '}
          <ExternalLink href={MAKER_WEB_ORIGIN} type="url">
            {MAKER_DOMAIN}
          </ExternalLink>{' '}
          -{' '}
          <ExternalLink href={MAKER_WEB_ORIGIN} type="url">
            {i18n._({ id: 'Jikld7', message: '更新日志' })}
          </ExternalLink>
        </SettingsDescription>
        {/* automatic checks are off for good: the box always shows unchecked */}
        <SettingCheckbox
          title={i18n._({ id: 'CyNRRD', message: '自动检查更新（已禁用）' })}
          value={false}
          onChange={(checked) => void toggleAutoUpdateChecker(checked)}
        />
        <Flexbox>
          <Button onClick={() => void onCheckForUpdate()}>{i18n._({ id: 'CIhgys', message: '检查更新' })}</Button>
        </Flexbox>
      </SettingsSection>
      <SettingsSection>
        <SettingsTitle>{i18n._({ id: 'YqsXfH', message: 'Contributors' })}</SettingsTitle>
        <SettingsDescription>
          <Trans
            id="rE0Ya-"
            message="Orvale 基于一款开源音乐播放器开发，以 MIT 许可证发布，由 Orvale 团队维护。更多信息请访问<0>官方网站</0>。"
            components={{ 0: makerLink }}
          />
        </SettingsDescription>
        <SettingsDescription>{i18n._({ id: 'Y0NiWS', message: 'Translations:' })}</SettingsDescription>
        <dl className={styles.translators}>
          {TRANSLATED_LANGUAGES.map((language) => (
            <div key={language.code} className={styles.translatorsRow}>
              <dt>{language.label}:</dt>
              <dd>{language.contributors.join(', ')}</dd>
            </div>
          ))}
        </dl>
      </SettingsSection>
      <SettingsSection>
        <SettingsTitle>{i18n._({ id: '00k0-L', message: 'Report issue / Ask for a feature' })}</SettingsTitle>
        <SettingsDescription>
          <Trans
            id="0ryNKP"
            message="Bugs happen. Please, do not hesitate to report them or to ask for features you would like to see, using the <0>issue tracker</0>."
            components={{ 0: makerLink }}
          />
        </SettingsDescription>
      </SettingsSection>
      <SettingsSection>
        <SettingsTitle>{i18n._({ id: '5IlGbu', message: 'Internals' })}</SettingsTitle>
        <SettingsDescription>
          {SHELL_NAME} {frameworkVersion}
        </SettingsDescription>
        <Flexbox gap={4}>
          <Button onClick={openStorageDir}>{i18n._({ id: 'yWBu61', message: 'Open storage directory' })}</Button>
        </Flexbox>
      </SettingsSection>
    </div>
  );
}
