// The report detail level and the writing style: option buttons over an optimistic choice.
import type { ReactNode } from 'react';
import { Check, CircleCheck, FileText, LoaderCircle, PenLine } from 'lucide-react';
import type { ReportPrefs } from '../../core/auth';
import { Card, CardContent, IconCardHeader, mergeClassNames } from '../../core/components';
import { DETAIL_LEVELS, WRITING_STYLE_GROUPS, type DetailLevel } from './settingsRules';
import type { OptimisticChoice } from './useOptimisticChoice';

function SaveStatus({ saving, saved, savedText }: { saving: boolean; saved: boolean; savedText: string }) {
  if (saving) {
    return (
      <p className="flex items-center text-sm text-gray-500" data-testid="save-status">
        <LoaderCircle className="h-4 w-4 animate-spin" /> Saving…
      </p>
    );
  }
  if (saved) {
    return (
      <p className="flex items-center text-sm text-green-600 dark:text-green-400" data-testid="save-status" role="status">
        <CircleCheck className="h-4 w-4" /> {savedText}
      </p>
    );
  }
  return null;
}

// Each card's head, spacing and saved note, by its section.
const CARDS = {
  'detail-level': { icon: FileText, title: 'Report Detail Level', description: 'Choose how much detail the AI adds when generating a report from your dictation', content: 'space-y-3', savedText: 'Preference saved' },
  'writing-style': { icon: PenLine, title: 'Report Writing Style', description: 'Fine-tune how your reports read — the preferences you set during onboarding', content: 'space-y-5', savedText: 'Preferences saved' },
} as const;

function PreferenceCard({ section, choice, children }: { section: keyof typeof CARDS; choice: { saving: boolean; saved: boolean }; children: ReactNode }) {
  const { icon, title, description, content, savedText } = CARDS[section];
  return (
    <Card data-section={section}>
      <IconCardHeader icon={icon} title={title} description={description} />
      <CardContent className={content}>
        {children}
        <SaveStatus saving={choice.saving} saved={choice.saved} savedText={savedText} />
      </CardContent>
    </Card>
  );
}

function OptionButton({ value, chosen, disabled, onChoose, children }: { value: string; chosen: boolean; disabled?: boolean; onChoose(): void; children: ReactNode }) {
  return (
    <button
      type="button"
      data-option={value}
      aria-pressed={chosen}
      disabled={disabled}
      onClick={onChoose}
      className={mergeClassNames(
        'relative rounded-lg border p-4 text-left transition-colors disabled:cursor-not-allowed disabled:opacity-60',
        chosen
          ? 'border-primary-500 ring-2 ring-primary-500 bg-primary-500/5'
          : 'border-gray-200 hover:border-gray-300 dark:border-gray-700 dark:hover:border-gray-600',
      )}
    >
      {children}
    </button>
  );
}

export function DetailLevelCard({ choice }: { choice: OptimisticChoice<DetailLevel> }) {
  return (
    <PreferenceCard section="detail-level" choice={choice}>
      <div className="grid gap-3 md:grid-cols-2">
        {DETAIL_LEVELS.map((level) => {
          const chosen = choice.value === level.value;
          return (
            <OptionButton key={level.value} value={level.value} chosen={chosen} disabled={choice.saving} onChoose={() => void choice.choose(level.value)}>
              {chosen && <Check className="absolute right-3 top-3 h-4 w-4 text-primary-500" />}
              <span className="block font-medium">{level.label}</span>
              <span className="mt-1 block text-sm text-gray-600 dark:text-gray-400">{level.description}</span>
            </OptionButton>
          );
        })}
      </div>
    </PreferenceCard>
  );
}

export function WritingStyleCard({ choice }: { choice: OptimisticChoice<ReportPrefs> }) {
  return (
    <PreferenceCard section="writing-style" choice={choice}>
      {WRITING_STYLE_GROUPS.map((group) => (
        <div key={group.key} data-group={group.key}>
          <p className="font-medium">{group.label}</p>
          <p className="mb-2 text-sm text-gray-600 dark:text-gray-400">{group.blurb}</p>
          <div className="grid gap-2 sm:grid-cols-3">
            {group.options.map((option) => (
              <OptionButton key={option.value} value={option.value} chosen={choice.value[group.key] === option.value} onChoose={() => void choice.choose({ ...choice.value, [group.key]: option.value })}>
                <span className="block text-sm font-medium">{option.label}</span>
                <span className="mt-0.5 block text-xs text-gray-600 dark:text-gray-400">{option.description}</span>
              </OptionButton>
            ))}
          </div>
        </div>
      ))}
    </PreferenceCard>
  );
}
