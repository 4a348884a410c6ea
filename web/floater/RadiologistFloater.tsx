// The radiologist's floater as the floater window shows it: modes and dictation, with the
// generation flow, the report panel and the interrupt panels plugged in, over the window's session.
import { Floater } from './Floater';
import { generationFlows, InterruptOverlaySlot, ReportPanelSlot } from './ReportPanelSlot';
import { FloaterSessionProvider } from './session/FloaterSessionProvider';
import type { FloaterSession } from './session/floaterSession';

export function RadiologistFloater({ session }: { session: FloaterSession }) {
  return (
    <FloaterSessionProvider session={session}>
      <Floater
        flows={generationFlows}
        panel={(ctx) => <ReportPanelSlot ctx={ctx} />}
        interruptOverlay={(ctx) => <InterruptOverlaySlot ctx={ctx} />}
      />
    </FloaterSessionProvider>
  );
}
