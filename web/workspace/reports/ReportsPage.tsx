export function ReportsPage() {
  return <div data-page="reports" className="h-full" />;
}
