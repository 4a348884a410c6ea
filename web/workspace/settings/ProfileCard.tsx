// The profile form: name and specialization can change; e-mail and region are shown only.
import type { FormEvent } from 'react';
import { LoaderCircle, User as UserIcon } from 'lucide-react';
import { Button, Card, CardContent, CardDescription, CardHeader, CardTitle, Input, Select } from '../../core/components';
import { REGION_OPTIONS, type ProfileForm } from './settingsRules';

const labelClasses = 'mb-1.5 block text-sm font-medium';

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
  const submit = (e: FormEvent) => {
    e.preventDefault();
    onSubmit();
  };
  return (
    <Card data-section="profile">
      <CardHeader>
        <CardTitle className="flex items-center gap-2 text-lg">
          <UserIcon className="h-5 w-5" />
          Profile Information
        </CardTitle>
        <CardDescription>Update your personal details</CardDescription>
      </CardHeader>
      <CardContent>
        <form className="space-y-4" onSubmit={submit}>
          <div>
            <label htmlFor="settings-name" className={labelClasses}>
              Full Name *
            </label>
            <Input
              id="settings-name"
              required
              placeholder="Dr. Jane Smith"
              value={form.name}
              onChange={(e) => onChange({ ...form, name: e.target.value })}
            />
          </div>
          <div>
            <label htmlFor="settings-email" className={labelClasses}>
              Email
            </label>
            <Input id="settings-email" type="email" disabled value={form.email} readOnly />
            <p className="mt-1 text-xs text-gray-500">Email cannot be changed</p>
          </div>
          <div>
            <label htmlFor="settings-specialization" className={labelClasses}>
              Specialization
            </label>
            <Input
              id="settings-specialization"
              placeholder="Radiology"
              value={form.specialization}
              onChange={(e) => onChange({ ...form, specialization: e.target.value })}
            />
          </div>
          <div>
            <label htmlFor="settings-region" className={labelClasses}>
              Region *
            </label>
            <Select
              id="settings-region"
              options={REGION_OPTIONS}
              value={form.region}
              onChange={(e) => {
                if (e.target.value === 'US') onChange({ ...form, region: 'US' });
              }}
            />
            <p className="mt-2 text-sm text-red-600 dark:text-red-400" data-testid="region-warning">
              <strong>Warning:</strong> Changing your region will result in <strong>loss of all your existing data</strong> (reports,
              templates, macros). This is a destructive action and cannot be undone.
            </p>
          </div>
          <Button type="submit" disabled={saving}>
            {saving && <LoaderCircle className="mr-2 h-4 w-4 animate-spin" />}
            {saving ? 'Saving...' : 'Save Changes'}
          </Button>
        </form>
      </CardContent>
    </Card>
  );
}
