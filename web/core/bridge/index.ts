export {
  invokeCommand,
  listenEvent,
  emitEvent,
  currentHostWindow,
  isInsideHostShell,
  hostGlobal,
  type HostEvent,
  type HostGlobal,
  type HostWindowHandle,
} from './host';
export { HostChannel, ChannelSequencer } from './channel';
export { forceOnlineInsideHost, installMediaDevicesShim } from './adaptations';
export { installAltTapHandler } from './altTap';
