// A settings card for one chord: its key caps, the capture box that holds the focus while the
// user presses the new chord, and Customize / Reset to Default / Save Shortcut.
import { Fragment, useEffect, useRef } from 'react';
import { CircleCheck, Keyboard, LoaderCircle } from 'lucide-react';
import { chordKeyLabels } from '../chords/chords';
import { mergeClassNames } from '../lib/mergeClassNames';
import { Button } from './Button';
import { Card, CardContent, IconCardHeader } from './Card';
import type { ChordSetting } from './useChordSetting';

export interface ChordCaptureCardProps {
  title: string;
  description: string;
  capturePrompt: string;
  captureHint: string;
  setting: ChordSetting;
  /** Names the card for tests and styling hooks. */
  name?: string;
}

export function KeyCaps({ labels, highlighted }: { labels: string[]; highlighted: boolean }) {
  return (
    <div className="flex flex-wrap items-center gap-1.5" data-testid="key-caps" data-highlighted={highlighted ? 'true' : 'false'}>
      {labels.map((label, i) => (
        <Fragment key={`${i}-${label}`}>
          {i > 0 && <span className="text-sm text-gray-400">+</span>}
          <kbd
            className={mergeClassNames(
              'min-w-[2rem] rounded-md border px-2.5 py-1 text-center font-mono text-sm shadow-sm',
              highlighted
                ? 'border-primary-500 bg-primary-500/10 text-primary-600 dark:text-primary-300'
                : 'border-gray-300 bg-gray-50 text-gray-700 dark:border-gray-600 dark:bg-gray-800 dark:text-gray-200',
            )}
          >
            {label}
          </kbd>
        </Fragment>
      ))}
    </div>
  );
}

function CaptureBox({ setting, prompt, hint }: { setting: ChordSetting; prompt: string; hint: string }) {
  const box = useRef<HTMLDivElement>(null);
  useEffect(() => box.current?.focus(), []);
  return (
    <div
      ref={box}
      tabIndex={0}
      role="textbox"
      aria-label={prompt}
      data-testid="chord-capture"
      onKeyDown={setting.onKeyDown}
      onKeyUp={setting.onKeyUp}
      data-chord-capture=""
      // The box keeps the focus while it is shown, so every key lands here and not on the page;
      // it leaves it only to another card's capture box.
      onBlur={() =>
        setTimeout(() => {
          const active = document.activeElement;
          if (active !== box.current && active?.hasAttribute('data-chord-capture')) return;
          box.current?.focus();
        }, 0)
      }
      className="flex flex-col items-center gap-1 rounded-lg border-2 border-dashed border-primary-500 bg-primary-500/5 p-4 text-center outline-none"
    >
      <span className="text-sm font-medium text-gray-800 dark:text-gray-100">{prompt}</span>
      <span className="text-xs text-gray-500 dark:text-gray-400">{hint}</span>
    </div>
  );
}

export function ChordCaptureCard({ title, description, capturePrompt, captureHint, setting, name }: ChordCaptureCardProps) {
  const { captured, current, capturing, busy, error, saved } = setting;
  const shown = captured && captured.display ? captured : current;
  return (
    <Card data-chord-card={name}>
      <IconCardHeader icon={Keyboard} title={title} description={description} />
      <CardContent className="space-y-4">
        <KeyCaps labels={chordKeyLabels(shown)} highlighted={captured !== null && setting.isValid(captured)} />
        {capturing ? (
          <div className="space-y-2">
            <CaptureBox setting={setting} prompt={capturePrompt} hint={captureHint} />
            <Button variant="outline" size="sm" onClick={setting.cancel}>
              Cancel
            </Button>
          </div>
        ) : (
          <div className="flex flex-wrap items-center gap-2">
            <Button variant="outline" size="sm" onClick={setting.customize}>
              Customize
            </Button>
            {setting.canReset && (
              <Button variant="ghost" size="sm" onClick={() => void setting.reset()} disabled={busy}>
                Reset to Default
              </Button>
            )}
            {setting.canSave && (
              <Button size="sm" onClick={() => void setting.save()} disabled={busy}>
                {busy && <LoaderCircle className="mr-2 h-4 w-4 animate-spin" />}
                {busy ? 'Saving...' : 'Save Shortcut'}
              </Button>
            )}
          </div>
        )}
        {saved && (
          <p className="flex items-center gap-1.5 text-sm text-green-600 dark:text-green-400" role="status">
            <CircleCheck className="h-4 w-4" />
            Shortcut saved successfully
          </p>
        )}
        {error && (
          <div className="rounded-md border border-red-200 bg-red-50 p-3 text-sm text-red-700 dark:border-red-900 dark:bg-red-950/40 dark:text-red-300" role="alert">
            {error}
          </div>
        )}
      </CardContent>
    </Card>
  );
}
