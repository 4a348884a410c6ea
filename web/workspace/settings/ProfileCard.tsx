// The profile form with the region: shown only, as a change of region would cost the user their data.
import { ProfileCard as ProfileFormCard, Select, profileLabelClasses } from '../../core/components';
import { regionOptions, type ProfileForm } from './settingsRules';

export function ProfileCard({
  form,
  onChange,
  onSubmit,
  saving,
}: {
  form: ProfileForm;
  onChange(form: ProfileForm): void;
  onSubmit(): void;
  saving: boolean;
}) {
  return (
    <ProfileFormCard form={form} onChange={onChange} onSubmit={onSubmit} saving={saving} idPrefix="settings" specializationPlaceholder="Radiology">
      <div>
        <label htmlFor="settings-region" className={profileLabelClasses}>
          Region *
        </label>
        <Select id="settings-region" options={regionOptions(form.region)} value={form.region} disabled onChange={() => {}} />
        <p className="mt-2 text-sm text-red-600 dark:text-red-400" data-testid="region-warning">
          <strong>Warning:</strong> Changing your region will result in <strong>loss of all your existing data</strong> (reports,
          templates, macros). This is a destructive action and cannot be undone.
        </p>
      </div>
    </ProfileFormCard>
  );
}
