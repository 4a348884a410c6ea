// The microphone permission as the host (or the browser) reports it, and how to change it. Each
// settings page gives its own texts; the permission comes from web/dictation's hook.
import { CircleCheck, CircleX, LoaderCircle, Mic, RefreshCw, Settings, TriangleAlert } from 'lucide-react';
import { Button } from './Button';
import { Card, CardContent, IconCardHeader } from './Card';

export interface MicrophonePermissionView {
  permissionStatus: 'granted' | 'denied' | 'prompt' | 'unknown';
  isChecking: boolean;
  checkPermission(): unknown;
  openSettings(): unknown;
}

export interface MicrophonePermissionTexts {
  description: string;
  /** Title and hint for each status. */
  status: Record<MicrophonePermissionView['permissionStatus'], [string, string]>;
  /** The steps after "Click "Open Settings" above". */
  steps: [string, string];
}

export function MicrophonePermissionCard({ permission, texts }: { permission: MicrophonePermissionView; texts: MicrophonePermissionTexts }) {
  const { permissionStatus: status, isChecking, checkPermission, openSettings } = permission;
  const [title, hint] = texts.status[status];
  return (
    <Card data-section="microphone">
      <IconCardHeader icon={Mic} title="Microphone Permission" description={texts.description} />
      <CardContent className="space-y-4">
        <div className="flex items-start gap-3" data-testid="microphone-status" data-status={isChecking ? 'checking' : status}>
          {isChecking ? (
            <>
              <LoaderCircle className="h-5 w-5 animate-spin text-gray-500" />
              <p className="font-medium">Checking permission...</p>
            </>
          ) : (
            <>
              {status === 'granted' ? (
                <CircleCheck className="h-5 w-5 text-green-500" />
              ) : status === 'denied' ? (
                <CircleX className="h-5 w-5 text-red-500" />
              ) : (
                <TriangleAlert className="h-5 w-5 text-amber-500" />
              )}
              <div>
                <p className="font-medium">{title}</p>
                <p className="text-sm text-gray-600 dark:text-gray-400">{hint}</p>
              </div>
            </>
          )}
        </div>
        {!isChecking && status === 'denied' && (
          <>
            <Button variant="outline" size="sm" onClick={() => void openSettings()}>
              <Settings className="mr-2 h-4 w-4" />
              Open Settings
            </Button>
            <div className="rounded-md border border-amber-200 bg-amber-50 p-3 text-sm text-amber-800 dark:border-amber-900 dark:bg-amber-950/40 dark:text-amber-200">
              <p className="font-medium">How to enable microphone access:</p>
              <ol className="ml-5 mt-1 list-decimal space-y-0.5">
                <li>Click "Open Settings" above</li>
                <li>{texts.steps[0]}</li>
                <li>{texts.steps[1]}</li>
              </ol>
            </div>
          </>
        )}
        {(status === 'prompt' || status === 'unknown') && (
          <Button variant="outline" size="sm" onClick={() => void checkPermission()} disabled={isChecking}>
            <RefreshCw className={isChecking ? 'mr-2 h-4 w-4 animate-spin' : 'mr-2 h-4 w-4'} />
            Check Permission
          </Button>
        )}
      </CardContent>
    </Card>
  );
}
