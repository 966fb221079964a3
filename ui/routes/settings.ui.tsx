// Route /settings/ui: theme, accent colour, language, density, start page, notifications, sleep
// blocker and, on Linux, the Wayland compatibility switch.
import { useLingui } from '@lingui/react';
import { useSuspenseQuery } from '@tanstack/react-query';
import { useCallback, useEffect, useRef, useState } from 'react';
import {
  SettingCheckbox,
  SettingsColorInput,
  SettingsSection,
  SettingsSelect,
  type SelectOption,
} from '../components/SettingCheckbox';
import Button from '../components/widgets/Button';
import { useInvalidate, useInvalidateCallback } from '../hooks/useInvalidate';
import { useRefreshAfter } from '../hooks/useRefreshAfter';
import AppAPI from '../lib/AppAPI';
import { LANGUAGES } from '../lib/languages';
import { configQuery } from '../lib/queries';
import SettingsAPI from '../lib/SettingsAPI';
import { logAndNotify } from '../lib/toast';
import { relaunch } from '../shell/process';
import { DEFAULT_ACCENT_COLOR, THEMES } from '../styles/themes';
import type { DefaultView, TrackViewDensity } from '../types/backend';

/** The colour is saved once, this long after the last change. */
export const ACCENT_SAVE_DELAY = 250;
export const LANGUAGE_SEPARATOR = '──────────';

/** "Light" and "Dark" in the active language; any other theme name unchanged. */
function useTranslatedThemeName(): (name: string) => string {
  const { i18n } = useLingui();
  return (name) =>
    name === 'Light'
      ? i18n._({ id: '1njn7W', message: 'Light' })
      : name === 'Dark'
        ? i18n._({ id: 'pvnfJD', message: 'Dark' })
        : name;
}

function languageLabel(language: (typeof LANGUAGES)[number]): string {
  return language.englishLabel === null ? language.label : `${language.label} (${language.englishLabel})`;
}

/**
 * The accent colour: applied at once on every change, saved after a pause. While the user picks, the
 * input shows what they picked (a draft), not the stored value, which catches up only after the save.
 */
function AccentColor({ stored }: { stored: string }) {
  const { i18n } = useLingui();
  const invalidate = useInvalidate();
  const [draft, setDraft] = useState<string | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const pending = useRef<string | null>(null);
  const generation = useRef(0);

  const save = useCallback(
    async (color: string) => {
      const mine = ++generation.current;
      try {
        await SettingsAPI.setUIMainColor(color);
        await invalidate();
      } catch (err) {
        logAndNotify(err);
      }
      // a later change keeps its own draft
      if (generation.current === mine) setDraft(null);
    },
    [invalidate],
  );

  const cancelPending = () => {
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = null;
    pending.current = null;
  };

  // leaving the page before the pause ends still saves the colour that is already shown
  const saveRef = useRef(save);
  saveRef.current = save;
  useEffect(
    () => () => {
      const color = pending.current;
      if (timer.current !== null) clearTimeout(timer.current);
      if (color !== null) void saveRef.current(color);
    },
    [],
  );

  const onChange = (color: string) => {
    setDraft(color);
    SettingsAPI.applyUIMainColorToUI(color);
    cancelPending();
    pending.current = color;
    timer.current = setTimeout(() => {
      timer.current = null;
      pending.current = null;
      void save(color);
    }, ACCENT_SAVE_DELAY);
  };

  const onReset = () => {
    cancelPending();
    setDraft(DEFAULT_ACCENT_COLOR);
    SettingsAPI.applyUIMainColorToUI(DEFAULT_ACCENT_COLOR);
    void save(DEFAULT_ACCENT_COLOR);
  };

  return (
    <SettingsColorInput
      label={i18n._({ id: 'lBdPxu', message: 'Accent color' })}
      description={
        <Button bSize="small" onClick={onReset}>
          {i18n._({ id: 'OfhWJH', message: 'Reset' })}
        </Button>
      }
      value={draft ?? stored}
      onChange={(event) => onChange(event.currentTarget.value)}
    />
  );
}

export default function SettingsUIView() {
  const { i18n } = useLingui();
  const { data: config } = useSuspenseQuery(configQuery);
  const themeName = useTranslatedThemeName();

  const setTheme = useRefreshAfter(SettingsAPI.setTheme);
  const setLanguage = useRefreshAfter(SettingsAPI.setLanguage);
  const setDensity = useRefreshAfter(SettingsAPI.setTracksDensity);
  const setDefaultView = useRefreshAfter(AppAPI.setDefaultView);
  const toggleNotifications = useInvalidateCallback(SettingsAPI.toggleDisplayNotifications);
  const toggleSleepBlocker = useInvalidateCallback(AppAPI.toggleSleepBlocker);
  const invalidate = useInvalidate();

  const toggleWayland = async () => {
    try {
      await AppAPI.toggleWaylandCompat(!config.wayland_compat);
    } catch (err) {
      logAndNotify(err);
      return;
    }
    await invalidate();
    // the setting takes effect only at the next start
    relaunch().catch(() => undefined);
  };

  const themeOptions: SelectOption[] = [
    { value: '__system', label: i18n._({ id: 'PZDTCu', message: 'System (default)' }) },
    ...Object.values(THEMES).map((theme) => ({ value: theme._id, label: themeName(theme.name) })),
  ];
  const [english, ...others] = LANGUAGES;
  const languageOptions: SelectOption[] = [
    { value: english!.code, label: languageLabel(english!) },
    { value: '__separator', label: LANGUAGE_SEPARATOR, disabled: true },
    ...others.map((language) => ({ value: language.code, label: languageLabel(language) })),
  ];

  return (
    <div>
      <SettingsSection>
        <SettingsSelect
          label={i18n._({ id: 'FEr96N', message: 'Theme' })}
          description={i18n._({ id: 'a8bztR', message: 'Change the appearance of the interface' })}
          value={config.theme}
          options={themeOptions}
          onChange={(event) => void setTheme(event.currentTarget.value)}
        />
      </SettingsSection>
      <SettingsSection>
        <AccentColor stored={config.ui_accent_color ?? DEFAULT_ACCENT_COLOR} />
      </SettingsSection>
      <SettingsSection>
        <SettingsSelect
          label={i18n._({ id: 'vXIe7J', message: 'Language' })}
          value={config.language}
          options={languageOptions}
          onChange={(event) => void setLanguage(event.currentTarget.value)}
        />
      </SettingsSection>
      <SettingsSection>
        <SettingsSelect
          label={i18n._({ id: 'Y5Blyl', message: 'Tracks density' })}
          description={i18n._({ id: '77DPnm', message: 'Change the tracks spacing' })}
          value={config.track_view_density}
          options={[
            { value: 'normal', label: i18n._({ id: 'pC67qL', message: 'Normal (default)' }) },
            { value: 'compact', label: i18n._({ id: '9S4Fiy', message: 'Compact' }) },
          ]}
          onChange={(event) => void setDensity(event.currentTarget.value as TrackViewDensity)}
        />
      </SettingsSection>
      <SettingsSection>
        <SettingsSelect
          label={i18n._({ id: 'cDH7yX', message: 'Default view' })}
          description={i18n._({ id: 'hxK6h_', message: 'Change the default view when starting the application' })}
          value={config.default_view}
          options={[
            { value: 'Library', label: i18n._({ id: '7F_VmU', message: 'Library (default)' }) },
            { value: 'Artists', label: i18n._({ id: 'R_7J0Z', message: 'Artists' }) },
            { value: 'Playlists', label: i18n._({ id: 'fI-mNw', message: 'Playlists' }) },
          ]}
          onChange={(event) => void setDefaultView(event.currentTarget.value as DefaultView)}
        />
      </SettingsSection>
      <SettingsSection>
        <SettingCheckbox
          title={i18n._({ id: 'H8VHkD', message: 'Display Notifications' })}
          description={i18n._({ id: 'zwirFP', message: 'Send notifications when the playing track changes' })}
          value={config.notifications}
          onChange={(checked) => void toggleNotifications(checked)}
        />
      </SettingsSection>
      <SettingsSection>
        <SettingCheckbox
          title={i18n._({ id: 'LC4R9m', message: 'Sleep mode blocker' })}
          description={i18n._({ id: 'rDIJu4', message: 'Prevent the computer from going into sleep mode when playing' })}
          value={config.sleepblocker}
          onChange={(checked) => void toggleSleepBlocker(checked)}
        />
      </SettingsSection>
      {window.__PELLORY_PLATFORM === 'linux' && (
        <SettingsSection>
          <SettingCheckbox
            title={i18n._({ id: 'G6558v', message: '[Beta] Wayland compatibility enhancements' })}
            description={i18n._({ id: 'orsRaw', message: 'If you face issues using Wayland, try out this option' })}
            value={config.wayland_compat}
            onChange={() => void toggleWayland()}
          />
        </SettingsSection>
      )}
    </div>
  );
}
