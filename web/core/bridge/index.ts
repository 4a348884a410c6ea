export {
  invokeCommand,
  listenEvent,
  emitEvent,
  currentHostWindow,
  isInsideHostShell,
  type HostEvent,
  type HostWindowHandle,
} from './host';
export { HostChannel, ChannelSequencer } from './channel';
export { forceOnlineInsideHost, installMediaDevicesShim } from './adaptations';
export { installAltTapHandler } from './altTap';
