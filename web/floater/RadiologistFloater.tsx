// The radiologist's floater as the floater window shows it: modes and dictation, with the
// generation flow, the report panel and the interrupt panels plugged in.
import { Floater } from './Floater';
import { generationFlows, InterruptOverlaySlot, ReportPanelSlot } from './ReportPanelSlot';

export function RadiologistFloater() {
  return (
    <Floater
      flows={generationFlows}
      panel={(ctx) => <ReportPanelSlot ctx={ctx} />}
      interruptOverlay={(ctx) => <InterruptOverlaySlot ctx={ctx} />}
    />
  );
}
