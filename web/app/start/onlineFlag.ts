// First at load: inside the host the page's online flag reads true from here on.
import { forceOnlineInsideHost } from '../../core/bridge/adaptations';

forceOnlineInsideHost();
