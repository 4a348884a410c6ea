// "Referring Physicians": what each referring physician wants to see.
export function PhysiciansPage() {
  return <div data-page="physicians" />;
}
