// The radiologist's floater as the floater window shows it: modes and dictation, with the
// generation flow, the report panel and the interrupt panels plugged in, over the window's session.
import { useEffect } from 'react';
import { useAuthStore } from '../core/stores';
import { Floater } from './Floater';
import { generationFlows, InterruptOverlaySlot, ReportPanelSlot } from './ReportPanelSlot';
import { FloaterSessionProvider } from './session/FloaterSessionProvider';
import type { FloaterSession } from './session/floaterSession';

export function RadiologistFloater({ session }: { session: FloaterSession }) {
  // The header's template list, once the floater shows for a user: not while the first Generate
  // streams, and again for the next user (forgetting the last one lets it load again).
  const userId = useAuthStore((s) => s.user?.id ?? '');
  useEffect(() => session.generation.loadHeaderTemplates(), [session, userId]);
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
