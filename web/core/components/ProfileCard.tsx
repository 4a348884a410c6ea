// The profile form of the settings pages: name and specialization can change, e-mail is shown
// only. A page adds its own fields after specialization as children.
import type { FormEvent, ReactNode } from 'react';
import { LoaderCircle, User as UserIcon } from 'lucide-react';
import { Button } from './Button';
import { Card, CardContent, IconCardHeader } from './Card';
import { Input } from './Input';
import type { ProfileFields } from './useProfileSettings';

export const profileLabelClasses = 'mb-1.5 block text-sm font-medium';

export interface ProfileCardProps<F extends ProfileFields> {
  form: F;
  onChange(form: F): void;
  onSubmit(): void;
  saving: boolean;
  /** The fields' ids are `${idPrefix}-name`, `${idPrefix}-email`, … */
  idPrefix: string;
  specializationPlaceholder: string;
  children?: ReactNode;
}

export function ProfileCard<F extends ProfileFields>({
  form,
  onChange,
  onSubmit,
  saving,
  idPrefix,
  specializationPlaceholder,
  children,
}: ProfileCardProps<F>) {
  const submit = (e: FormEvent) => {
    e.preventDefault();
    onSubmit();
  };
  return (
    <Card data-section="profile">
      <IconCardHeader icon={UserIcon} title="Profile Information" description="Update your personal details" />
      <CardContent>
        <form className="space-y-4" onSubmit={submit}>
          <div>
            <label htmlFor={`${idPrefix}-name`} className={profileLabelClasses}>
              Full Name *
            </label>
            <Input
              id={`${idPrefix}-name`}
              required
              placeholder="Dr. Jane Smith"
              value={form.name}
              onChange={(e) => onChange({ ...form, name: e.target.value })}
            />
          </div>
          <div>
            <label htmlFor={`${idPrefix}-email`} className={profileLabelClasses}>
              Email
            </label>
            <Input id={`${idPrefix}-email`} type="email" disabled value={form.email} readOnly />
            <p className="mt-1 text-xs text-gray-500">Email cannot be changed</p>
          </div>
          <div>
            <label htmlFor={`${idPrefix}-specialization`} className={profileLabelClasses}>
              Specialization
            </label>
            <Input
              id={`${idPrefix}-specialization`}
              placeholder={specializationPlaceholder}
              value={form.specialization}
              onChange={(e) => onChange({ ...form, specialization: e.target.value })}
            />
          </div>
          {children}
          <Button type="submit" disabled={saving}>
            {saving && <LoaderCircle className="mr-2 h-4 w-4 animate-spin" />}
            {saving ? 'Saving...' : 'Save Changes'}
          </Button>
        </form>
      </CardContent>
    </Card>
  );
}
