export function SettingsPage() {
  return <div data-page="settings" className="h-full" />;
}
