export default function health() {
  return {
    routes: {
      'GET /health': { public: true, handler: () => ({ status: 200, body: { status: 'ok' } }) },
    },
  };
}
