// The report validator: this stand-in finds nothing to flag.
export default function validator() {
  return {
    routes: {
      'POST /api/v3/validator/validate-report': (ctx) => {
        const body = ctx.json();
        if (!body || typeof body !== 'object' || !Number.isInteger(body.report_id)) {
          return { status: 422, body: { detail: 'report_id must be an integer' } };
        }
        return { status: 200, body: { agent_outputs: [] } };
      },
    },
  };
}
