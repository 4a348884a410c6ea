// The frame of a settings page: the heading with Refresh, the banner of the last load or save,
// the loading card while the profile is on its way, and the badges at the foot.
import type { ReactNode } from 'react';
import { LoaderCircle, RefreshCw } from 'lucide-react';
import { mergeClassNames } from '../lib/mergeClassNames';
import { Button } from './Button';
import { Card, CardContent } from './Card';
import type { ProfileBanner } from './useProfileSettings';
import { hipaaBadgeSrcSet, hipaaBadgeUrl, logoSrcSet, logoUrl } from '../../assets/images';

export interface SettingsFrameProps {
  /** The page's `data-page`. */
  page: string;
  subtitle: string;
  loading: boolean;
  banner: ProfileBanner;
  onRefresh(): void;
  /** The cards, shown once the profile has loaded. */
  children: ReactNode;
}

export function SettingsFrame({ page, subtitle, loading, banner, onRefresh, children }: SettingsFrameProps) {
  return (
    <div data-page={page} className="h-full overflow-y-auto">
      <div className="mx-auto max-w-4xl space-y-6 p-6">
        <div className="flex items-start justify-between gap-4">
          <div>
            <h1 className="text-2xl font-semibold">Settings</h1>
            <p className="text-sm text-gray-600 dark:text-gray-400">{subtitle}</p>
          </div>
          <Button variant="outline" size="sm" onClick={onRefresh} disabled={loading}>
            <RefreshCw className={mergeClassNames('mr-2 h-4 w-4', loading && 'animate-spin')} />
            Refresh
          </Button>
        </div>
        {banner && (
          <div
            data-testid="settings-banner"
            data-kind={banner.kind}
            role={banner.kind === 'error' ? 'alert' : 'status'}
            className={mergeClassNames(
              'rounded-md border p-3 text-sm',
              banner.kind === 'success'
                ? 'border-green-200 bg-green-50 text-green-700 dark:border-green-900 dark:bg-green-950/40 dark:text-green-300'
                : 'border-red-200 bg-red-50 text-red-700 dark:border-red-900 dark:bg-red-950/40 dark:text-red-300',
            )}
          >
            {banner.text}
          </div>
        )}
        {loading ? (
          <Card>
            <CardContent className="flex items-center justify-center gap-2 pt-6 text-gray-600 dark:text-gray-400">
              <LoaderCircle className="h-5 w-5 animate-spin" />
              <span>Loading your profile from the server...</span>
            </CardContent>
          </Card>
        ) : (
          children
        )}
        <div className="flex items-center justify-center gap-6 pb-4">
          <img src={logoUrl} srcSet={logoSrcSet} alt="Tessaly LM" className="h-10" />
          <img src={hipaaBadgeUrl} srcSet={hipaaBadgeSrcSet} alt="HIPAA Compliant" className="h-12" />
        </div>
      </div>
    </div>
  );
}
