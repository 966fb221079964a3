import { Trans } from '@lingui/react';
import { MAKER_WEB_ORIGIN } from '../lib/maker';
import { reloadApp } from '../lib/reloadApp';
import ExternalLink from './ExternalLink';
import Link from './widgets/Link';
import { ViewNoticeSub } from './widgets/ViewNotice';

/** The two help lines under the error and not-found views. */
export default function ReloadOrReport() {
  return (
    <ViewNoticeSub>
      <Trans id="BS0pBc" message="Try <0>reloading the app</0>," components={{ 0: <Link onClick={() => reloadApp()} /> }} />
      <br />
      <Trans
        id="wUTsms"
        message="or if it happens again, please <0>report an issue</0>."
        components={{ 0: <ExternalLink href={MAKER_WEB_ORIGIN} type="url" /> }}
      />
    </ViewNoticeSub>
  );
}
