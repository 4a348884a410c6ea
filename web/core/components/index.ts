export { AppLayout } from './AppLayout';
export { Sidebar } from './Sidebar';
export { Header } from './Header';
export { Button, buttonVariants, type ButtonProps } from './Button';
export { Input } from './Input';
export { Textarea } from './Textarea';
export { Select, type SelectOption, type SelectProps } from './Select';
export { Card, CardHeader, CardTitle, CardDescription, CardContent, CardFooter, IconCardHeader } from './Card';
export { Badge, badgeVariants } from './Badge';
export { NotificationProvider, useNotification, useOptionalNotification, useToastMessage } from './NotificationProvider';
export { DialogProvider, useDialog, useConfirm } from './DialogProvider';
export { ConfirmDialog } from './ConfirmDialog';
export { OfflineOverlay } from './OfflineOverlay';
export { CollapsedPillFrame, CollapsedPillReady, type CollapsedPillFrameProps } from './CollapsedPillFrame';
export { mergeClassNames } from '../lib/mergeClassNames';
export { ChordCaptureCard, KeyCaps, type ChordCaptureCardProps } from './ChordCaptureCard';
export { useChordSetting, CHORD_SAVED_NOTICE_MS, type ChordSetting, type ChordSettingOptions } from './useChordSetting';
export { MicrophonePermissionCard, type MicrophonePermissionTexts, type MicrophonePermissionView } from './MicrophonePermissionCard';
export { ProfileCard, profileLabelClasses, type ProfileCardProps } from './ProfileCard';
export { SettingsFrame, type SettingsFrameProps } from './SettingsFrame';
export { failureText, profileSaver } from './profileRules';
export {
  useProfileSettings,
  saveProfile,
  PROFILE_BANNER_MS,
  type ProfileBanner,
  type ProfileFields,
  type ProfileSettingsOptions,
} from './useProfileSettings';
export { useFloaterChordSetting } from './useFloaterChordSetting';
