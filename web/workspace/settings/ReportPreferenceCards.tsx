// The report detail level and the writing style: option buttons over an optimistic choice.
import { Check, CircleCheck, FileText, LoaderCircle, PenLine } from 'lucide-react';
import type { ReportPrefs } from '../../core/auth';
import { Card, CardContent, CardDescription, CardHeader, CardTitle, mergeClassNames } from '../../core/components';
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

const optionClasses = (chosen: boolean) =>
  mergeClassNames(
    'relative rounded-lg border p-4 text-left transition-colors disabled:cursor-not-allowed disabled:opacity-60',
    chosen
      ? 'border-primary-500 ring-2 ring-primary-500 bg-primary-500/5'
      : 'border-gray-200 hover:border-gray-300 dark:border-gray-700 dark:hover:border-gray-600',
  );

export function DetailLevelCard({ choice }: { choice: OptimisticChoice<DetailLevel> }) {
  return (
    <Card data-section="detail-level">
      <CardHeader>
        <CardTitle className="flex items-center gap-2 text-lg">
          <FileText className="h-5 w-5" />
          Report Detail Level
        </CardTitle>
        <CardDescription>Choose how much detail the AI adds when generating a report from your dictation</CardDescription>
      </CardHeader>
      <CardContent className="space-y-3">
        <div className="grid gap-3 md:grid-cols-2">
          {DETAIL_LEVELS.map((level) => {
            const chosen = choice.value === level.value;
            return (
              <button
                key={level.value}
                type="button"
                data-option={level.value}
                aria-pressed={chosen}
                disabled={choice.saving}
                onClick={() => void choice.choose(level.value)}
                className={optionClasses(chosen)}
              >
                {chosen && <Check className="absolute right-3 top-3 h-4 w-4 text-primary-500" />}
                <span className="block font-medium">{level.label}</span>
                <span className="mt-1 block text-sm text-gray-600 dark:text-gray-400">{level.description}</span>
              </button>
            );
          })}
        </div>
        <SaveStatus saving={choice.saving} saved={choice.saved} savedText="Preference saved" />
      </CardContent>
    </Card>
  );
}

export function WritingStyleCard({ choice }: { choice: OptimisticChoice<ReportPrefs> }) {
  return (
    <Card data-section="writing-style">
      <CardHeader>
        <CardTitle className="flex items-center gap-2 text-lg">
          <PenLine className="h-5 w-5" />
          Report Writing Style
        </CardTitle>
        <CardDescription>Fine-tune how your reports read — the preferences you set during onboarding</CardDescription>
      </CardHeader>
      <CardContent className="space-y-5">
        {WRITING_STYLE_GROUPS.map((group) => (
          <div key={group.key} data-group={group.key}>
            <p className="font-medium">{group.label}</p>
            <p className="mb-2 text-sm text-gray-600 dark:text-gray-400">{group.blurb}</p>
            <div className="grid gap-2 sm:grid-cols-3">
              {group.options.map((option) => {
                const chosen = choice.value[group.key] === option.value;
                return (
                  <button
                    key={option.value}
                    type="button"
                    data-option={option.value}
                    aria-pressed={chosen}
                    onClick={() => void choice.choose({ ...choice.value, [group.key]: option.value })}
                    className={optionClasses(chosen)}
                  >
                    <span className="block text-sm font-medium">{option.label}</span>
                    <span className="mt-0.5 block text-xs text-gray-600 dark:text-gray-400">{option.description}</span>
                  </button>
                );
              })}
            </div>
          </div>
        ))}
        <SaveStatus saving={choice.saving} saved={choice.saved} savedText="Preferences saved" />
      </CardContent>
    </Card>
  );
}
