// Route /settings: the tab menu, outside the centred column on its left, and the current tab's page.
import { NavigationMenu } from '@base-ui/react/navigation-menu';
import { useLingui } from '@lingui/react';
import { Link, Outlet, useMatchRoute } from '@tanstack/react-router';
import View from '../components/widgets/View';
import styles from './settings.module.css';

const TABS = [
  { to: '/settings/library', label: { id: 'exYcTF', message: 'Library' } },
  { to: '/settings/audio', label: { id: '_rTz0M', message: 'Audio' } },
  { to: '/settings/ui', label: { id: 'GfnKOF', message: 'Interface' } },
  { to: '/settings/about', label: { id: 'uyJsf6', message: 'About' } },
] as const;

export default function SettingsView() {
  const { i18n } = useLingui();
  const matchRoute = useMatchRoute();
  return (
    <View hasPadding layout="centered">
      <NavigationMenu.Root orientation="vertical" className={styles.nav}>
        <NavigationMenu.List className={styles.navList}>
          {TABS.map((tab) => (
            <NavigationMenu.Item key={tab.to}>
              <NavigationMenu.Link
                className={styles.navLink}
                active={matchRoute({ to: tab.to }) !== false}
                render={<Link to={tab.to} draggable={false} />}
              >
                {i18n._(tab.label)}
              </NavigationMenu.Link>
            </NavigationMenu.Item>
          ))}
        </NavigationMenu.List>
      </NavigationMenu.Root>
      <Outlet />
    </View>
  );
}
