// The page's entry module. The failure guard comes first so that it is in place while the rest loads.
import './bootFailure';
import './styles/global.css';
import { boot } from './boot';
import { installDragRegion } from './shell/window';

installDragRegion();
void boot();
