// The page's entry module. The failure guard comes first so that it is in place while the rest loads;
// then the library is asked for when the page opens on it (imports are evaluated in this order).
import './bootFailure';
import './startLibraryRead';
import './styles/global.css';
import { boot } from './boot';
import { installDragRegion } from './shell/window';

installDragRegion();
void boot();
